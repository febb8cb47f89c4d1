// What the viewer's text tests share: the fixed parts of a document, a buffer that shows writes
// past its end, and the document built from a text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "htmlview/html_document.h"

namespace htmltest {

inline const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
inline const std::string kHead = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
inline const std::string kMark = "\xEF\xBB\xBF";

constexpr char kCanary = 0x5A;
constexpr size_t kCanaryBytes = 16;

// A buffer of exactly capacity bytes with canaries behind it, so that a write past the end shows
// under Wine as well as under the address sanitizer's eye on the heap block.
class GuardedBuffer {
public:
  GuardedBuffer(size_t capacity, const std::string& content, char fill = 0)
      : Capacity(capacity), Bytes(capacity + kCanaryBytes, kCanary)
  {
    std::memset(Bytes.data(), fill, capacity);
    std::memcpy(Bytes.data(), content.c_str(), content.size() + 1);
  }
  char* Data() { return Bytes.data(); }
  std::string Text() const { return std::string(Bytes.data()); }
  bool CanariesIntact() const
  {
    for (size_t i = Capacity; i < Bytes.size(); ++i) {
      if (Bytes[i] != kCanary)
        return false;
    }
    return true;
  }
  // Everything from the terminator to the end of the buffer is zero.
  bool TailIsZero() const
  {
    for (size_t i = std::strlen(Bytes.data()); i < Capacity; ++i) {
      if (Bytes[i] != 0)
        return false;
    }
    return true;
  }

private:
  size_t Capacity;
  std::vector<char> Bytes;
};

inline std::string Owned(char* text)
{
  std::string copy = text ? text : "(null)";
  MemFree(text);
  return copy;
}

inline std::string BuildDocument(const std::string& text, bool utf8)
{
  size_t capacity = HtmlBufferSize(text.size());
  GuardedBuffer buffer(capacity, "", kCanary);
  std::vector<wchar_t> wide(capacity);
  BuildHtmlDocument(text.c_str(), buffer.Data(), capacity, utf8, wide.data());
  EXPECT_TRUE(buffer.CanariesIntact());
  EXPECT_TRUE(buffer.TailIsZero());
  return buffer.Text();
}

} // namespace htmltest
