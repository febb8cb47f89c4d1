// The reflected CRC-32 (polynomial 0xEDB88320), table built at run time.
#pragma once

void Crc32BuildTable();
