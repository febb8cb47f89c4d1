// Taking paths and file names apart, checking and repairing names, and stripping a stored path of
// everything that could place a file outside the destination folder.
#pragma once
#include <cstddef>
#include <cstring>

bool IsPathSeparator(int c);
bool IsDriveSeparator(int c);

// Where the name part begins: after the last separator, else after a leading 'X:'.
const char* FindNamePart(const char* path);
char* FindNamePart(char* path);
const wchar_t* FindNamePartW(const wchar_t* path);
wchar_t* FindNamePartW(wchar_t* path);

// The last '.' of the name part, or null.
const char* FindExtension(const char* path);
char* FindExtension(char* path);
bool HasExtension(const char* path, const char* extension);

bool HasWildcards(const char* path, const wchar_t* widePath);

// The folder part with its trailing separator, into a buffer of at least 1024 bytes.
void CopyFolderPart(const char* path, char* out);
// Cuts the name part and the separator before it, keeping a root ('C:\x' leaves 'C:\').
void CutNameFromPath(char* path);

// Calls visit with each folder above path (of at most 1023 characters), nearest first, as
// CutNameFromPath leaves them, down to the root (a bare name has none) but none shorter than
// minLength characters; stops at the first that visit answers true for, and answers whether there
// was one.
template <typename Visit>
bool AnyFolderAbove(const char* path, size_t minLength, Visit visit)
{
  char folder[1024];
  size_t length = 0;
  for (; length < sizeof folder - 1 && path[length]; ++length)
    folder[length] = path[length];
  folder[length] = 0;
  for (;;) {
    CutNameFromPath(folder);
    const size_t cut = std::strlen(folder);
    if (cut == length || cut == 0 || cut < minLength)
      return false;
    length = cut;
    if (visit(static_cast<const char*>(folder)))
      return true;
  }
}

// The part of a stored path that may be created below the destination folder: drive, server
// and share heads, leading separators and dots, and everything up to the last component that
// refers to a parent folder are dropped. With out given, the result is also copied there (at most
// 1023 characters; out may be the path itself).
const char* StripUnsafePathPrefix(const char* path, char* out);
const wchar_t* StripUnsafePathPrefixW(const wchar_t* path, wchar_t* out);

// Whether a stored name may be created as it is: not empty, no ':' but a drive's, none of ?*<>|".
bool IsAcceptableName(const char* name);
// Replaces forbidden characters, control bytes and every ':' but a drive's with '_'.
void RepairName(char* name, bool strict);

// Every ':' becomes '_' (in the ANSI name, whole characters only). For a stored name after its
// unsafe prefix was stripped, which leaves no drive: a ':' there could only name an alternate
// stream, of the destination folder or of another file.
void RepairStreamColons(char* name);
void RepairStreamColonsW(wchar_t* name);

// '/' becomes '\'; into out (size bytes; empty when the source does not fit) or in place.
char* SlashesToBackslashes(char* source, char* out, int size);

bool HasDriveLetter(const char* path);
// 'X:\' for a drive path, '\\server\share\' for a network path, else the empty string.
void CopyPathRoot(const char* path, char* out);

// Appends '\' unless the path already ends in one (an empty path becomes '\'). False, with the path
// unchanged, when the buffer of size bytes has no room for it.
bool AppendBackslash(char* path, size_t size);
