// The byte layout of a Zef archive as the reader sees it: block types, flag bits and the fixed sizes
// of the headers. All numbers in an archive are little-endian.
#pragma once
#include <cstdint>

// The 7-byte prefix that opens every block header.
struct BlockPrefix {
  uint16_t Check;
  uint8_t Type;
  uint16_t Flags;
  uint16_t HeaderSize;
};

struct BlockType {
  enum Value : uint8_t {
    MainBlock = 0x73,
    EntryBlock = 0x74,
    CommentBlock = 0x75,
    MarkBlock76 = 0x76,
    MarkBlock79 = 0x79,
    ServiceBlock = 0x7A,
    EndBlock = 0x7B,
  };
};

struct BlockFlags {
  // Other block types: a 32-bit data size follows the prefix, and that much data follows the header.
  enum Value : uint16_t { HasDataSize = 0x8000 };
};

struct MainBlockFlags {
  enum Value : uint16_t {
    EmbeddedComment = 0x0002,
    Solid = 0x0008,
    NewVolumeNaming = 0x0010,
    EncryptedHeaders = 0x0080,
  };
};

struct EntryFlags {
  enum Value : uint16_t {
    ContinuedFromPrevious = 0x0001,
    ContinuesInNext = 0x0002,
    Encrypted = 0x0004,
    PartialHeaderCrc = 0x0008,
    Solid = 0x0010,
    DirectoryBits = 0x00E0,
    HasHighSizes = 0x0100,
    HasWideName = 0x0200,
    HasSalt = 0x0400,
    HasVersionSuffix = 0x0800,
    HasExtendedTimes = 0x1000,
  };
};

struct EndBlockFlags {
  enum Value : uint16_t {
    MoreVolumes = 0x0001,
    HasDataCrc = 0x0002,
    ZeroTail = 0x0004,
    HasVolumeNumber = 0x0008,
  };
};

struct ServiceSubFlags {
  enum Value : uint32_t { WideText = 0x0001 };
};

enum : int {
  kSignatureSize = 7,
  kPrefixSize = 7,
  kMainHeaderSize = 13,
  kCommentHeadSize = 13,     // all that is read of a comment block, embedded or not
  kEntryFixedSize = 32,      // entry and service headers before their optional parts
  kSaltBytes = 8,
  kAesBlockSize = 16,
  // Blocks from here on (after the signature and a 13-byte main header) are encrypted when the
  // main header says so.
  kFirstEncryptedOffset = kSignatureSize + kMainHeaderSize,
};

// Hosts 0 to 2 store Windows attributes; the reader puts the folder or file value in place of
// the others'.
enum : uint32_t {
  kAttributeFolder = 0x10,
  kAttributeVolumeLabel = 0x08,
  kAttributeFile = 0x20,
};

// An unpacked size of 0xFFFFFFFF without high sizes means "unknown".
enum : uint32_t { kUnknownSizeHigh = 0x7FFFFFFF };

enum : uint8_t { kMethodStored = 0x30 };
