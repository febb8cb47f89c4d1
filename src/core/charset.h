// Character sets: the lead-byte table of the ANSI code page.
#pragma once

class LeadByteTable {
public:
  void Fill();
};

extern LeadByteTable gLeadBytes;

// ANSI code page to wide; false when the text with its terminator does not fit, and then the
// target holds the first capacity characters without a terminator.
bool AnsiToWide(const char* text, wchar_t* target, int capacity);
