#include "core/memory.h"

#ifdef _WIN32
#include <windows.h>

#include <new>

#include "core/error_reporter.h"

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

// Objects come from the process heap too. Without this the library's operators would bring in
// the exception machinery, its terminate handler and a printf, a third of the module's size.
void* operator new(size_t size)
{
  void* block = MemAlloc(size);
  if (!block)
    gErrorReporter.OutOfMemory();
  return block;
}

void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size); }
void operator delete(void* block) noexcept { MemFree(block); }
void operator delete[](void* block) noexcept { MemFree(block); }
void operator delete(void* block, size_t) noexcept { MemFree(block); }
void operator delete[](void* block, size_t) noexcept { MemFree(block); }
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
