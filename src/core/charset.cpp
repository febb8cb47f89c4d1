#include "core/charset.h"

#include <windows.h>

LeadByteTable gLeadBytes;

// Single-byte code pages need no table; the double-byte walk arrives with the core support.
void LeadByteTable::Fill() {}

bool AnsiToWide(const char* text, wchar_t* target, int capacity)
{
  return MultiByteToWideChar(CP_ACP, 0, text, -1, target, capacity) != 0;
}
