// Character sets: the lead-byte table of the ANSI code page with the walks that keep double-byte
// characters whole, the conversions between the OEM, ANSI and wide forms, the little-endian byte
// form of wide text, and the locale-aware case-insensitive comparison.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

class LeadByteTable {
public:
  // 1 for a byte that opens a character of more than one byte: a lead byte of a double-byte code
  // page, or the first byte of a UTF-8 sequence.
  uint8_t IsLead[256];
  // 1 for a byte that cannot be the second byte of a double-byte character, so that a lead byte
  // before it is a character of its own. All 0: any byte but NUL may follow a lead byte.
  uint8_t NotTrail[256];
  uint8_t Multibyte;
  // 1 when the code page is UTF-8 (65001): a character is a whole sequence of up to four bytes.
  uint8_t Utf8;

  // Reads the ANSI code page once at start; the table is constant afterwards.
  void Fill();

  // Bytes of the character at p, of the left bytes that may be read there: a lead byte with a
  // second byte that may follow it, or a whole UTF-8 sequence; any other byte is a character of its
  // own, also a lead byte that nothing valid follows. 0 when the bytes end inside a character: a
  // lead byte is the last of them, or they hold fewer bytes than the first byte of a UTF-8 sequence
  // announces. Never reaches past a NUL.
  size_t CharLength(const char* p, size_t left) const
  {
    return IsLead[static_cast<uint8_t>(*p)] ? LeadCharLength(p, left) : 1;
  }

  // The character after the one at p. A lead byte right before the terminator is a character of
  // its own, so no walk ever steps over the NUL. Not called on the terminator itself.
  const char* NextChar(const char* p) const { return p + CharLength(p, kUnbounded); }
  char* NextChar(char* p) const { return const_cast<char*>(NextChar(static_cast<const char*>(p))); }

  // The first (last) single-byte character c of s; no byte of a longer character matches.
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

  // How many of the first length bytes of data make whole characters: a character whose bytes run
  // past them is left out.
  size_t WholeLength(const char* data, size_t length) const;

  // Leaves out of the first length bytes of text, in place, every byte that opens no whole
  // character (a lead byte that nothing valid follows, or one cut off by the end), which the
  // system would read together with the byte after it; answers the length kept.
  size_t KeepWholeCharacters(char* text, size_t length) const;

private:
  static constexpr size_t kUnbounded = ~static_cast<size_t>(0);

  size_t LeadCharLength(const char* p, size_t left) const;
  // Where a UTF-8 text of whole characters may end: the system's decoder reads as many bytes as
  // the first byte of a sequence announces, also where that byte stands alone, and would take the
  // terminator into one that runs past the end. Such bytes are left out.
  size_t Utf8End(const char* data, size_t end) const;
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

// Bytes of the ANSI form of a wide text, terminator included; 0 when the system cannot convert it.
int AnsiSizeOf(const wchar_t* wide);

// Wide to ANSI into a buffer of capacity bytes, terminator included. A text that does not fit is
// cut before the first character that would not fit, terminated, and answered false.
bool WideToAnsi(const wchar_t* wide, char* target, int capacity);

// In ANSI text converted from wide text, the byte that stands for a character the code page cannot
// hold exactly (SUB, the substitute character). No file name holds it, and in no code page is it a
// byte of a longer character, so a plain byte search finds it.
constexpr char kLostChar = '\x1A';

// Wide to ANSI, exactly: the terminated wide text, terminator included, into a buffer of capacity
// bytes, where every character that would come back from the code page as another one (a best
// fit, the default character, half a surrogate pair) is written as kLostChar. Answers the bytes
// written, or without a target the bytes needed; 0 when they do not fit.
int WideToAnsiMarkingLost(const wchar_t* wide, char* target, int capacity);

// Whether a text holds a character lost in its conversion: such a text names no file, folder or
// program.
bool HoldsLostChar(const char* text);

// Shows each lost character of a text as '?', as the system shows a character it cannot convert, in
// place: for texts that are only shown.
void ShowLostChars(char* text);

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
