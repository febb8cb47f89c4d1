// A double-byte code page for one test: 0x95 opens a character whose second byte may be anything,
// '\\' and '.' included. The table in force before is put back at the end of the scope.
#pragma once

#include "core/charset.h"

class DoubleByteTable {
public:
  DoubleByteTable() : saved_(gLeadBytes)
  {
    gLeadBytes.Multibyte = 1;
    gLeadBytes.IsLead[0x95] = 1;
  }
  ~DoubleByteTable() { gLeadBytes = saved_; }

private:
  LeadByteTable saved_;
};
