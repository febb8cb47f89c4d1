#include "ui/language_block.h"

#include <cstring>

#include "core/charset.h"
#include "core/crc32.h"
#include "core/memory.h"

LanguageBlock gLanguageBlock;

namespace {

// The module must hold neither the marker nor the archive signature as one run of bytes, or it
// would find them in itself: each is kept in two pieces and compared in two steps.
const char kMarkerHead[] = "**";
const char kMarkerTail[] = "*messages***";  // its first 11 characters follow the head
constexpr int kMarkerHeadLength = 2;
constexpr int kMarkerTailLength = 11;
const char kSignatureHead[] = "Ze";
const unsigned char kSignatureTail[] = {'f', '!', 0x1A, 0x07};
constexpr int kSignatureHeadLength = 2;
constexpr int kSignatureTailLength = 4;

constexpr int kKeyLength = 8;
constexpr int kValueOffset = kKeyLength + 2;  // after the key, '=' and '"'
// No separator ends the block's last line: its value is read for at most this many bytes.
constexpr int32_t kLastLineValueMax = 255;
constexpr int32_t kScaleBufferSize = 512;
// Percentages outside these bounds make no usable dialog; such a scale is ignored.
constexpr int32_t kMinScalePercent = 25;
constexpr int32_t kMaxScalePercent = 400;

bool IsMarkerAt(const char* p)
{
  return memcmp(p, kMarkerHead, kMarkerHeadLength) == 0 &&
         memcmp(p + kMarkerHeadLength, kMarkerTail, kMarkerTailLength) == 0;
}

bool IsSignatureAt(const char* p)
{
  return memcmp(p, kSignatureHead, kSignatureHeadLength) == 0 &&
         memcmp(p + kSignatureHeadLength, kSignatureTail, kSignatureTailLength) == 0;
}

void MakeKey(char kind, const char* context, const char* text, char* key)
{
  uint32_t crc = Crc32Update(0xFFFFFFFFu, &kind, 1);
  if (context)
    crc = Crc32Update(crc, context, static_cast<uint32_t>(strlen(context)));
  crc = Crc32Update(crc, text, static_cast<uint32_t>(strlen(text))) ^ 0xFFFFFFFFu;
  for (int i = kKeyLength - 1; i >= 0; --i, crc >>= 4)
    key[i] = "0123456789abcdef"[crc & 15];
}

bool IsFlagOrWidth(char c)
{
  return c == '-' || c == '+' || c == ' ' || c == '#' || c == '.' || (c >= '0' && c <= '9');
}

bool IsSizePrefix(char c) { return c == 'h' || c == 'l' || c == 'L' || c == 'I' || c == 'w'; }

// Moves p past the next directive within [p, end) and writes what decides the arguments it reads:
// each '*', the size prefix (with the digits of "I64") and the conversion character; a '%' cut off
// by the end of the text writes nothing. Flags, width and precision are left out. False when no
// directive is left.
bool NextDirective(const char*& p, const char* end, char* kind, int kindSize)
{
  while (p < end && *p != '%')
    ++p;
  if (p >= end)
    return false;
  ++p;
  int n = 0;
  auto put = [&](char c) {
    if (n < kindSize - 1)
      kind[n++] = c;
  };
  for (; p < end && (IsFlagOrWidth(*p) || *p == '*'); ++p) {
    if (*p == '*')
      put('*');
  }
  bool wide = false;
  for (; p < end && (IsSizePrefix(*p) || (wide && *p >= '0' && *p <= '9')); ++p) {
    wide = wide || *p == 'I';
    put(*p);
  }
  if (p < end)
    put(*p++);
  kind[n] = 0;
  return true;
}

int32_t ReadPercent(const char* text)
{
  int32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (value <= kMaxScalePercent)
      value = value * 10 + (*text - '0');
  }
  return value;
}

}  // namespace

int64_t FindBlockMarker(BlockSource& source)
{
  char buffer[kBlockSearchRead];
  int64_t position = 0;
  for (int read = 0; read < kBlockSearchReads; ++read) {
    int32_t count = source.ReadAt(position, buffer, kBlockSearchRead);
    if (count < kBlockSearchOverlap)
      return -1;
    for (int32_t i = 0; i <= count - kBlockSearchOverlap; ++i) {
      if (IsMarkerAt(buffer + i))
        return position + i;
      if (IsSignatureAt(buffer + i))
        return -1;
    }
    // Reads overlap, so a marker or signature across their border is seen whole in the next one.
    position += count - kBlockSearchOverlap;
  }
  return -1;
}

int32_t DecodeBlockText(char* text, int32_t length)
{
  int32_t out = 0;
  for (int32_t in = 0; in < length && text[in] != 0; ++in) {
    char c = text[in];
    if (c == '\\' && in + 1 < length) {
      char next = text[in + 1];
      const char* escapes = "nrt\"\\";
      const char* values = "\n\r\t\"\\";
      const char* at = next ? strchr(escapes, next) : nullptr;
      if (at) {
        text[out++] = values[at - escapes];
        ++in;
        continue;
      }
    }
    text[out++] = c == '\r' || c == '\n' ? kBlockLineEnd : c;
  }
  text[out] = 0;
  return out;
}

bool FormatDirectivesMatch(const char* original, const char* translation, int32_t translationLength)
{
  const char* a = original;
  const char* aEnd = original + strlen(original);
  const char* b = translation;
  const char* bEnd = translation + translationLength;
  char kindA[16];
  char kindB[16];
  for (;;) {
    bool moreA = NextDirective(a, aEnd, kindA, sizeof(kindA));
    bool moreB = NextDirective(b, bEnd, kindB, sizeof(kindB));
    if (moreA != moreB)
      return false;
    if (!moreA)
      return true;
    if (strcmp(kindA, kindB) != 0)
      return false;
  }
}

LanguageBlock::~LanguageBlock() { Clear(); }

void LanguageBlock::Clear()
{
  MemFree(Text);
  Text = nullptr;
  Length = 0;
}

bool LanguageBlock::ReadFrom(BlockSource& source)
{
  Clear();
  int64_t marker = FindBlockMarker(source);
  if (marker < 0)
    return false;
  char* buffer = static_cast<char*>(MemAlloc(kBlockMaxLength + 1));
  if (!buffer)
    return false;
  int32_t length = 0;
  while (length < kBlockMaxLength) {
    int32_t count = source.ReadAt(marker + length, buffer + length, kBlockMaxLength - length);
    if (count <= 0)
      break;
    length += count;
  }
  Length = static_cast<uint32_t>(DecodeBlockText(buffer, length));
  Text = buffer;
  // Keys are looked up from the first dialog on, before any extraction has built the table.
  if (gCrcTable[1] == 0)
    Crc32BuildTable();
  return true;
}

const char* LanguageBlock::FindLine(const char* key) const
{
  if (!Text)
    return nullptr;
  const char* p = Text;
  const char* end = Text + Length;
  while (p < end) {
    if (end - p >= kValueOffset && memcmp(p, key, kKeyLength) == 0 && p[kKeyLength] == '=' &&
        p[kKeyLength + 1] == '"')
      return p;
    while (p < end && *p != kBlockLineEnd)
      ++p;
    while (p < end && *p == kBlockLineEnd)
      ++p;
  }
  return nullptr;
}

bool LanguageBlock::Translate(const char* text, char* out, int32_t outSize, const char* context, char kind) const
{
  if (outSize <= 0)
    return false;
  const char* line = nullptr;
  if (Text) {
    char key[kKeyLength];
    MakeKey(kind, context, text, key);
    line = FindLine(key);
  }
  if (!line) {
    CopyTextCut(out, static_cast<size_t>(outSize), text);
    return false;
  }
  // The value ends at the last double quote of its line; a line without one ends at the line's
  // end, the last line at the end of the block or after its first 255 bytes.
  const char* value = line + kValueOffset;
  const char* lineEnd = value;
  const char* end = Text + Length;
  while (lineEnd < end && *lineEnd != kBlockLineEnd)
    ++lineEnd;
  if (lineEnd == end && lineEnd - value > kLastLineValueMax)
    lineEnd = value + kLastLineValueMax;
  const char* valueEnd = lineEnd;
  for (const char* q = value; q < lineEnd; ++q) {
    if (*q == '"')
      valueEnd = q;
  }
  size_t length = static_cast<size_t>(valueEnd - value);
  if (length > static_cast<size_t>(outSize) - 1)
    length = static_cast<size_t>(outSize) - 1;
  // Whole characters, cut or not: a lead byte at the end would pair with what follows the text.
  length = gLeadBytes.WholeLength(value, length);
  // String-table texts are formats to some callers: a translation that would make a format read
  // other arguments than the original's is not used.
  if (kind == 's' && !FormatDirectivesMatch(text, value, static_cast<int32_t>(length))) {
    CopyTextCut(out, static_cast<size_t>(outSize), text);
    return false;
  }
  size_t written = 0;
  for (size_t i = 0; i < length;) {
    const size_t step = gLeadBytes.CharLength(value + i, length - i);
    // A lead byte that opens no whole character is left out: a window would read it together with
    // the byte after it, and a format with the first byte of what it inserts after it ('%' is the
    // second byte of no character, also where the table lets any byte follow a lead byte).
    if (gLeadBytes.IsLead[static_cast<uint8_t>(value[i])] && (step < 2 || value[i + 1] == '%')) {
      ++i;
      continue;
    }
    memcpy(out + written, value + i, step);
    written += step;
    i += step;
  }
  out[written] = 0;
  return true;
}

bool LanguageBlock::GetDialogScale(const char* name, int32_t* widthPercent, int32_t* heightPercent) const
{
  *widthPercent = 100;
  *heightPercent = 100;
  char scale[kScaleBufferSize];
  Translate("", scale, kScaleBufferSize, name, '$');
  const char* star = strchr(scale, '*');
  if (!star)
    return false;
  int32_t width = ReadPercent(scale);
  int32_t height = ReadPercent(star + 1);
  if (width < kMinScalePercent || width > kMaxScalePercent || height < kMinScalePercent ||
      height > kMaxScalePercent)
    return false;
  *widthPercent = width;
  *heightPercent = height;
  return width != 100 || height != 100;
}
