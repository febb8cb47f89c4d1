// Character sets: the lead-byte table of the ANSI code page with the walks that keep double-byte
// characters whole, the conversions between the OEM, ANSI and wide forms, the little-endian byte
// form of wide text, and the locale-aware case-insensitive comparison.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

class LeadByteTable {
public:
  uint8_t IsLead[256];
  uint8_t Multibyte;

  // Reads the ANSI code page once at start; the table is constant afterwards.
  void Fill();

  // The character after the one at p. A lead byte right before the terminator is a character of
  // its own, so no walk ever steps over the NUL. Not called on the terminator itself.
  const char* NextChar(const char* p) const
  {
    return IsLead[static_cast<uint8_t>(*p)] && p[1] ? p + 2 : p + 1;
  }
  char* NextChar(char* p) const { return const_cast<char*>(NextChar(static_cast<const char*>(p))); }

  // The first (last) single-byte character c of s; neither byte of a double-byte character matches.
  const char* FindChar(const char* s, char c) const;
  const char* FindLastChar(const char* s, char c) const;
  char* FindChar(char* s, char c) const
  {
    return const_cast<char*>(FindChar(static_cast<const char*>(s), c));
  }
  char* FindLastChar(char* s, char c) const
  {
    return const_cast<char*>(FindLastChar(static_cast<const char*>(s), c));
  }

  // How many of the first length bytes of data make whole characters: a lead byte whose second
  // byte lies beyond them is left out.
  size_t WholeLength(const char* data, size_t length) const;
};

extern LeadByteTable gLeadBytes;

// Copies text into out, a buffer of outSize bytes (at least 1), and terminates it. A text that does
// not fit is cut after its last whole character that does. out may be text itself. Answers the
// length kept.
size_t CopyTextCut(char* out, size_t outSize, const char* text);

// Formats as wvsprintfA does ("%s", "%d") into out, a buffer of outSize bytes (at least 1), cut
// like CopyTextCut. The system formats at most 1023 bytes; a text that reaches them is cut there,
// also at a whole character. Answers the length kept.
size_t FormatTextCut(char* out, size_t outSize, const char* format, ...);
size_t FormatTextCutV(char* out, size_t outSize, const char* format, va_list args);

// <windows.h> defines this name as a macro for OemToCharA; the helper keeps its own.
#undef OemToAnsi

// OEM to ANSI code page; source and target may be the same buffer.
void OemToAnsi(const char* source, char* target);

// OemToAnsi into a process-wide 1024-byte buffer that the next call overwrites. Longer sources are
// cut at 1023 bytes.
char* OemToAnsiScratch(const char* source);

// The upper-case form of one OEM-code-page character.
uint8_t OemCharUpper(uint8_t c);

// Wide to ANSI into a buffer of capacity bytes, terminator included. A text that does not fit is
// cut before the first character that would not fit, terminated, and answered false.
bool WideToAnsi(const wchar_t* wide, char* target, int capacity);

// Whether length wide units come back unchanged from the ANSI code page, so that the ANSI calls
// reach the very name.
bool SurvivesCodePage(const wchar_t* text, int length);

// Wide to ANSI character by character (a surrogate pair counts as one) into a buffer of capacity
// bytes, cut before the first character that would not fit, terminated. With markLost, each
// character that does not survive the code page is written as '?'; without, a character that does
// not convert is left out.
void WideToAnsiByCharacter(const wchar_t* wide, char* target, int capacity, bool markLost);

// ANSI to wide into a buffer of capacity characters. A text that does not fit with its terminator
// answers false and leaves the first capacity characters in the target, unterminated: the key
// derivation takes a password's leading characters this way.
bool AnsiToWide(const char* text, wchar_t* target, int capacity);

// The string itself, or an empty wide string for none.
const wchar_t* WideOrEmpty(const wchar_t* wide);

// Wide names may always be used beside ANSI names.
bool WideNamesAvailable();

// At most n characters as byte pairs, low byte first. A zero character is written too and ends the
// copy; nothing is added when n characters were written without meeting it.
uint8_t* WideToLeBytes(const wchar_t* wide, uint8_t* target, size_t n);

// At most n little-endian byte pairs as characters, ending after a zero character like the above.
wchar_t* LeBytesToWide(const uint8_t* source, wchar_t* target, size_t n);

// Case-insensitive comparison in the user's locale: 0 when equal, -1 or 1 by sort order, -2 when
// the comparison fails.
int32_t CompareNoCase(const char* a, const char* b);

// The same over the first n characters of each string. A string that ends before n characters
// takes part with its terminator, which equals no other character.
int32_t CompareNoCaseN(const char* a, const char* b, int32_t n);
