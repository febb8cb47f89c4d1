#include "htmlview/html_document.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/charset.h"
#include "core/memory.h"

namespace {

const char kOpening[] = "<html>";
const char kCharsetHead[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
const char kCharsetName[] = "utf-8\"></head>";
const char kClosing[] = "</html>";
const char kStylePrefix[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
const char kBlankLineMark[] = "<br>";
const char kRepeatedSpace[] = "&nbsp;";
const char kParagraphEnd[] = "</p>";
const char kStyleStart[] = "<style>";
const char kStyleEnd[] = "</style>";
const char kByteOrderMark[] = "\xEF\xBB\xBF";

constexpr size_t kFixedRoom = 256;
constexpr size_t kBytesPerTextByte = 6;
constexpr size_t kEntityReach = 19;
constexpr int kClosingTagReach = 19;
constexpr uint32_t kWindows9xPlatform = 1;
constexpr uint32_t kFirstUtf8Build = 1998;

template <size_t N>
constexpr size_t Length(const char (&)[N])
{
  return N - 1;
}

// An output buffer that is never written past: pieces go in whole or not at all, and once one
// does not fit, nothing more goes in.
class Output {
public:
  Output(char* data, size_t capacity) : Data(data), Capacity(capacity) {}

  void Put(const char* piece, size_t length)
  {
    if (Full || length >= Capacity - Used) {
      Full = true;
      return;
    }
    std::memcpy(Data + Used, piece, length);
    Used += length;
  }

  template <size_t N>
  void Put(const char (&piece)[N])
  {
    Put(piece, N - 1);
  }

  void PutByte(char c) { Put(&c, 1); }

  // A text that may be cut anywhere; Finish moves the cut back to a whole character.
  void PutText(const char* text)
  {
    if (Full)
      return;
    size_t length = std::strlen(text);
    size_t room = Capacity - 1 - Used;
    if (length > room) {
      length = room;
      Full = true;
    }
    std::memcpy(Data + Used, text, length);
    Used += length;
  }

  bool EndsWithSpace() const { return Used > 0 && Data[Used - 1] == ' '; }

  // Terminates the output and answers its length.
  size_t Finish()
  {
    if (Full)
      Used = gLeadBytes.WholeLength(Data, Used);
    Data[Used] = 0;
    return Used;
  }

private:
  char* Data;
  size_t Capacity;
  size_t Used = 0;
  bool Full = false;
};

// The ';' that ends an entity starting at the '&' at p, or NULL when none follows close enough.
const char* FindEntityEnd(const char* p)
{
  for (size_t i = 1; i <= kEntityReach && p[i] != 0; ++i) {
    if (p[i] == ';')
      return p + i;
  }
  return nullptr;
}

// Past the next end of a style block from p, or the end of the text when there is none.
const char* SkipStyleBlock(const char* p)
{
  for (; *p != 0; ++p) {
    if (*p == '<' && CompareNoCaseN(p, kStyleEnd, Length(kStyleEnd)) == 0)
      return p + Length(kStyleEnd);
  }
  return p;
}

// One character of the wide text. Text from the ANSI code page lies in the basic plane; a
// surrogate would stand alone there and becomes U+FFFD, as in the system's own conversion.
uint32_t NextCodePoint(const wchar_t*& p)
{
  uint32_t c = static_cast<uint32_t>(*p++);
  return (c >= 0xD800 && c <= 0xDFFF) || c > 0xFFFF ? 0xFFFD : c;
}

size_t Utf8Length(uint32_t c)
{
  return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

char* PutUtf8(uint32_t c, char* out)
{
  size_t length = Utf8Length(c);
  if (length == 1) {
    *out++ = static_cast<char>(c);
    return out;
  }
  static const uint8_t kLeads[4] = {0, 0, 0xC0, 0xE0};
  for (size_t i = length - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(kLeads[length] | c);
  return out + length;
}

// Replaces the ANSI document in buffer by its UTF-8 form behind a byte-order mark. False, with
// the buffer untouched, when the scratch is missing or either form does not fit.
bool ConvertToUtf8(char* buffer, size_t capacity, wchar_t* wide)
{
  if (!wide || capacity > static_cast<size_t>(INT_MAX))
    return false;
  if (!AnsiToWide(buffer, wide, static_cast<int>(capacity)))
    return false;
  size_t needed = 0;
  for (const wchar_t* p = wide; *p != 0;)
    needed += Utf8Length(NextCodePoint(p));
  if (capacity < Length(kByteOrderMark) + 1 || needed > capacity - Length(kByteOrderMark) - 1)
    return false;
  char* out = buffer + Length(kByteOrderMark);
  for (const wchar_t* p = wide; *p != 0;)
    out = PutUtf8(NextCodePoint(p), out);
  *out = 0;
  std::memcpy(buffer, kByteOrderMark, Length(kByteOrderMark));
  return true;
}

}  // namespace

size_t HtmlBufferSize(size_t textLength)
{
  if (textLength > (SIZE_MAX - kFixedRoom) / kBytesPerTextByte)
    return 0;
  return textLength * kBytesPerTextByte + kFixedRoom;
}

bool LooksLikeHtml(const char* text)
{
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] != '<' || p[1] != '/')
      continue;
    for (int i = 2; i <= kClosingTagReach && p[i] != 0; ++i) {
      if (p[i] == '>')
        return true;
    }
  }
  return false;
}

void TextToHtml(char* text, size_t capacity)
{
  if (capacity == 0)
    return;
  char* work = static_cast<char*>(MemAlloc(capacity));
  if (!work)
    return;
  Output out(work, capacity);
  out.Put(kStylePrefix);
  const char* p = text;
  while (*p != 0) {
    if (p[0] == '\r' && p[1] == '\n' && p[2] == '\r' && p[3] == '\n') {
      // The first break ends the line; each further one marks a blank line.
      p += 2;
      while (p[0] == '\r' && p[1] == '\n') {
        out.Put(kBlankLineMark);
        p += 2;
      }
    } else if (p != text && p[0] == ' ' && p[-1] == ' ') {
      out.Put(kRepeatedSpace);
      ++p;
    } else {
      out.PutByte(*p++);
    }
  }
  size_t length = out.Finish();
  std::memcpy(text, work, length + 1);
  MemFree(work);
}

char* HtmlToText(const char* text)
{
  size_t length = std::strlen(text);
  char* result = static_cast<char*>(MemAlloc(length + 1));
  if (!result)
    return nullptr;
  Output out(result, length + 1);
  bool html = LooksLikeHtml(text);
  const char* p = text;
  for (;;) {
    for (; *p != 0 && *p != '<'; ++p) {
      char c = *p;
      if (html && c == '&') {
        if (const char* end = FindEntityEnd(p)) {
          p = end;
          continue;
        }
      }
      if (html && (c == '\r' || c == '\n')) {
        if (!out.EndsWithSpace())
          out.PutByte(' ');
      } else if (!(c == ' ' && out.EndsWithSpace())) {
        out.PutByte(c);
      }
    }
    if (*p == 0)
      break;
    if (CompareNoCaseN(p, kParagraphEnd, Length(kParagraphEnd)) == 0)
      out.Put("\r\n\r\n");
    else if (CompareNoCaseN(p, kBlankLineMark, Length(kBlankLineMark)) == 0)
      out.Put("\r\n");
    if (CompareNoCaseN(p, kStyleStart, Length(kStyleStart)) == 0) {
      p = SkipStyleBlock(p + Length(kStyleStart));
    } else {
      const char* close = std::strchr(p, '>');
      p = close ? close + 1 : p + std::strlen(p);
    }
  }
  out.Finish();
  return result;
}

char* FallbackText(const char* text)
{
  size_t length = std::strlen(text);
  size_t capacity = HtmlBufferSize(length);
  char* work = capacity ? static_cast<char*>(MemAlloc(capacity)) : nullptr;
  if (!work)
    return nullptr;
  std::memcpy(work, text, length + 1);
  if (!LooksLikeHtml(work))
    TextToHtml(work, capacity);
  char* result = HtmlToText(work);
  MemFree(work);
  return result;
}

bool DocumentUsesUtf8(uint32_t platformId, uint32_t buildNumber)
{
  return !(platformId == kWindows9xPlatform && (buildNumber & 0xFFFF) < kFirstUtf8Build);
}

void BuildHtmlDocument(const char* text, char* buffer, size_t capacity, bool utf8, wchar_t* wideScratch)
{
  if (capacity == 0)
    return;
  bool isHtml = LooksLikeHtml(text);
  Output out(buffer, capacity);
  out.Put(kOpening);
  if (utf8) {
    out.Put(kCharsetHead);
    out.Put(kCharsetName);
  }
  const char* start = text;
  while (*start == ' ')
    ++start;
  if (CompareNoCaseN(start, kOpening, Length(kOpening)) == 0) {
    // The text brings its own closing tag.
    out.PutText(start + Length(kOpening));
  } else {
    out.PutText(text);
    out.Put(kClosing);
  }
  size_t length = out.Finish();

  size_t charsetAt = Length(kOpening) + Length(kCharsetHead);
  if (!isHtml) {
    TextToHtml(buffer, capacity);
    length = std::strlen(buffer);
    if (std::strncmp(buffer, kStylePrefix, Length(kStylePrefix)) == 0)
      charsetAt += Length(kStylePrefix);
  }
  if (utf8) {
    if (ConvertToUtf8(buffer, capacity, wideScratch))
      length = Length(kByteOrderMark) + std::strlen(buffer + Length(kByteOrderMark));
    else if (charsetAt + Length(kCharsetName) <= length &&
             std::memcmp(buffer + charsetAt, kCharsetName, Length(kCharsetName)) == 0)
      buffer[charsetAt] = '_';
  }
  std::memset(buffer + length, 0, capacity - length);
}
