// The host build's lead-byte table starts as code page 1252's (no lead bytes), as the Windows tests
// run; tests of double-byte walks fill the table themselves.
#include "core/charset.h"

void LeadByteTable::Fill()
{
  Multibyte = 0;
  Utf8 = 0;
  for (int c = 0; c < 256; ++c)
    IsLead[c] = NotTrail[c] = 0;
}
