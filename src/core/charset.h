// Character sets: the lead-byte table of the ANSI code page.
#pragma once

class LeadByteTable {
public:
  void Fill();
};

extern LeadByteTable gLeadBytes;
