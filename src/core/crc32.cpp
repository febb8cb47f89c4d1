#include "core/crc32.h"

// The table-driven CRC arrives with the core support; nothing needs it yet.
void Crc32BuildTable() {}
