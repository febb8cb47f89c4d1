#include "core/memory.h"

#ifdef _WIN32
#include <windows.h>

void* MemAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size ? size : 1); }

void* MemRealloc(void* block, size_t size)
{
  if (!block)
    return MemAlloc(size);
  return HeapReAlloc(GetProcessHeap(), 0, block, size ? size : 1);
}

void MemFree(void* block)
{
  if (block)
    HeapFree(GetProcessHeap(), 0, block);
}
#else
#include <cstdlib>

void* MemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void* MemRealloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }
void MemFree(void* block) { std::free(block); }
#endif

void SecureWipe(void* block, size_t size)
{
  volatile unsigned char* p = static_cast<volatile unsigned char*>(block);
  while (size--)
    *p++ = 0;
}
