#include "core/charset.h"

LeadByteTable gLeadBytes;

// Single-byte code pages need no table; the double-byte walk arrives with the core support.
void LeadByteTable::Fill() {}
