// Any bytes as a program file: the search for the translation block, its decoding and every kind
// of lookup the program makes, into buffers of exactly the sizes the callers pass, under a
// single-byte code page, double-byte ones and UTF-8. Under the others every text given out is
// whole characters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/charset.h"
#include "support/fuzz_check.h"
#include "ui/language_block.h"

namespace {

class Bytes final : public BlockSource {
public:
  Bytes(const uint8_t* data, size_t size) : Data(data), Size(size) {}

  int32_t ReadAt(int64_t position, void* buffer, int32_t count) override
  {
    if (position < 0 || static_cast<uint64_t>(position) >= Size)
      return 0;
    size_t left = Size - static_cast<size_t>(position);
    size_t n = left < static_cast<size_t>(count) ? left : static_cast<size_t>(count);
    memcpy(buffer, Data + position, n);
    return static_cast<int32_t>(n);
  }

private:
  const uint8_t* Data;
  size_t Size;
};

struct Lookup {
  const char* Text;
  const char* Context;
  char Kind;
};

// The seeds carry lines for these keys, so that mutations reach the value handling.
const Lookup kLookups[] = {
    {"Extracting %s", nullptr, 's'}, {"Close", nullptr, 's'},       {"The file \"%s\" header is corrupt", nullptr, 's'},
    {"", "STARTDLG", '$'},           {"LTR", "LTR", '$'},           {"&Install", "STARTDLG", '$'},
    {"", "GETPASSWORD1", '$'},
};

const int32_t kOutSizes[] = {1, 2, 16, 256, 512, 1024};

// Code page 932's lead bytes, taking any second byte or only those of the code page.
LeadByteTable DoubleByteTable(bool ownSecondBytes)
{
  LeadByteTable table{};
  table.Multibyte = 1;
  for (int c = 0; c < 256; ++c) {
    table.IsLead[c] = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    table.NotTrail[c] = ownSecondBytes && (c < 0x40 || c == 0x7F || c > 0xFC);
  }
  return table;
}

LeadByteTable Utf8Table()
{
  LeadByteTable table{};
  table.Multibyte = 1;
  table.Utf8 = 1;
  for (int c = 0xC2; c <= 0xF4; ++c)
    table.IsLead[c] = 1;
  return table;
}

// Every lead byte opens a whole character, which no directive follows: a format would pair a lead
// byte before one with the first byte of what it inserts, and a window one that opens nothing with
// the byte after it (the terminator at the end).
bool WholeCharacters(const char* text)
{
  for (const char* p = text; *p;) {
    const char* next = gLeadBytes.NextChar(p);
    if (gLeadBytes.IsLead[static_cast<uint8_t>(*p)] && (next == p + 1 || p[1] == '%'))
      return false;
    p = next;
  }
  return true;
}

void LookUpEverything(const LanguageBlock& block)
{
  for (const Lookup& lookup : kLookups) {
    for (int32_t outSize : kOutSizes) {
      std::vector<char> out(static_cast<size_t>(outSize));
      block.Translate(lookup.Text, out.data(), outSize, lookup.Context, lookup.Kind);
      FUZZ_CHECK(WholeCharacters(out.data()));
    }
    // In place, as LoadText and the dialogs translate.
    std::vector<char> text(256);
    strcpy(text.data(), lookup.Text);
    block.Translate(text.data(), text.data(), 256, lookup.Context, lookup.Kind);
    FUZZ_CHECK(WholeCharacters(text.data()));
  }
  int32_t width;
  int32_t height;
  block.GetDialogScale("STARTDLG", &width, &height);
  block.GetDialogScale("GETPASSWORD1", &width, &height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Bytes source(data, size);
  LanguageBlock block;
  if (!block.ReadFrom(source))
    return 0;
  const LeadByteTable saved = gLeadBytes;
  LookUpEverything(block);
  for (const LeadByteTable& table : {DoubleByteTable(false), DoubleByteTable(true), Utf8Table()}) {
    gLeadBytes = table;
    LookUpEverything(block);
  }
  gLeadBytes = saved;
  return 0;
}
