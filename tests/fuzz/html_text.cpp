// The viewer's text conversions over arbitrary texts (archive comments are outside input). The
// first byte chooses the options: bit 0 UTF-8, bit 1 a double-byte lead table, bits 2-7 how many
// bytes short of its full size the document buffer is; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/charset.h"
#include "core/memory.h"
#include "htmlview/html_document.h"

namespace {

void Check(bool condition)
{
  if (!condition)
    __builtin_trap();
}

void SetLeadBytes(bool shiftJis)
{
  for (int c = 0; c < 256; ++c)
    gLeadBytes.IsLead[c] = shiftJis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
  gLeadBytes.Multibyte = shiftJis ? 1 : 0;
}

// Terminated within the buffer, and nothing but zeros after the terminator when asked.
void CheckBuffer(const std::vector<char>& buffer, size_t capacity, bool zeroTail)
{
  const char* end = static_cast<const char*>(std::memchr(buffer.data(), 0, capacity));
  Check(end != nullptr);
  if (zeroTail) {
    for (const char* p = end; p < buffer.data() + capacity; ++p)
      Check(*p == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const uint8_t options = data[0];
  const std::vector<char> text(data + 1, data + size);
  std::vector<char> terminated(text);
  terminated.push_back(0);
  const char* input = terminated.data();
  const size_t length = std::strlen(input);
  SetLeadBytes((options & 2) != 0);

  LooksLikeHtml(input);

  if (char* plain = HtmlToText(input)) {
    Check(std::strlen(plain) <= length);
    MemFree(plain);
  }
  if (char* shown = FallbackText(input))
    MemFree(shown);

  const size_t full = HtmlBufferSize(length);
  const size_t shortBy = options >> 2;
  const size_t capacity = full > shortBy * 16 ? full - shortBy * 16 : 1;

  // Exactly sized heap blocks: a write past the end is the sanitizer's to see.
  std::vector<char> body(capacity);
  std::memcpy(body.data(), input, length < capacity ? length : capacity - 1);
  body[length < capacity ? length : capacity - 1] = 0;
  TextToHtml(body.data(), capacity);
  CheckBuffer(body, capacity, false);

  std::vector<char> document(capacity, 0x5A);
  std::vector<wchar_t> wide(capacity);
  BuildHtmlDocument(input, document.data(), capacity, (options & 1) != 0, wide.data());
  CheckBuffer(document, capacity, true);
  return 0;
}
