// The translation block: a list of replacement texts stored in the module file between the
// executable and the appended archive, keyed by the CRC-32 of the texts they replace.
//
// Stored form: the marker "***messages**", then lines separated by CR, LF or runs of them, at most
// 65536 bytes in all and ending early at a 0 byte. A translation line is
//     kkkkkkkk="text"
// with kkkkkkkk the eight lowercase hex digits of the CRC-32 over the kind character, the context
// and the original text ('s' for string-table texts without context; '$' for dialog texts, dialog
// scales and the direction, with the template name, or "LTR", as context). The escapes \n, \r,
// \t, \" and \\ work anywhere in the block.
//
// The parsing here needs no Windows: the file side (language_block_file.cpp) and the window side
// (dialog_language.cpp) are built with the module only.
#pragma once
#include <cstdint>

struct HWND__;

// Where a block is looked for: the module file, or memory in tests and fuzzing.
class BlockSource {
public:
  // Up to count bytes at position; the number read, 0 at the end or after a failure.
  virtual int32_t ReadAt(int64_t position, void* buffer, int32_t count) = 0;

protected:
  ~BlockSource() = default;
};

constexpr int32_t kBlockMaxLength = 65536;
constexpr int32_t kBlockSearchRead = 8192;
constexpr int32_t kBlockSearchOverlap = 16;
constexpr int32_t kBlockSearchReads = 64;
// Decoded lines end with this byte, so an escaped line break stays text.
constexpr char kBlockLineEnd = 0x0C;

// Where the marker starts, or -1: none within the search reads, or the archive signature first.
int64_t FindBlockMarker(BlockSource& source);

// Decodes a stored block in place (escapes, line ends, an early 0 byte); answers the new length and
// terminates the text there.
int32_t DecodeBlockText(char* text, int32_t length);

// Whether a translation may stand for a text that is used as a format: the same directives, in
// the same order, each consuming the same arguments. A translation is taken as its first
// translationLength bytes.
bool FormatDirectivesMatch(const char* original, const char* translation, int32_t translationLength);

class LanguageBlock {
public:
  // The decoded block, terminated; null while there is none.
  char* Text = nullptr;
  uint32_t Length = 0;
  uint8_t RightToLeft = 0;

  LanguageBlock() = default;
  ~LanguageBlock();
  LanguageBlock(const LanguageBlock&) = delete;
  LanguageBlock& operator=(const LanguageBlock&) = delete;

  // The block of the file at path (a bare name is looked for beside the program), then the
  // direction. Finding nothing leaves the block empty and reports nothing.
  void Load(const char* path);
  void ReadBlock(const char* path);
  // The search, the read and the decoding, over any source; false when no block was found.
  bool ReadFrom(BlockSource& source);
  // Right to left when the program holds a dialog resource "RTL" or the block turns "LTR" into
  // "RTL".
  void ReadDirection();

  // Writes the translation of text, or the text itself, into out (at most outSize - 1 bytes and a
  // terminator); text and out may be the same buffer. context may be null. A translation keeps
  // to whole characters: a lead byte at its end or right before '%' is left out. True when a
  // translation was written.
  bool Translate(const char* text, char* out, int32_t outSize, const char* context, char kind) const;
  // The first line that starts with key, '=' and '"'; null when there is none.
  const char* FindLine(const char* key) const;
  // The W*H percentages of a dialog's template; false (and 100, 100) when it is not to be resized.
  bool GetDialogScale(const char* name, int32_t* widthPercent, int32_t* heightPercent) const;

  // The window side.
  void ApplyDirection(HWND__* window) const;
  void LocalizeDialog(HWND__* window, const char* name) const;
  // Frees the text: every text then stays as it is.
  void Clear();
};

// The program's one block, loaded at start and kept until the process ends.
extern LanguageBlock gLanguageBlock;
