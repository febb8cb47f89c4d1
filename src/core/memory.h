// The process's allocation routines. Every subsystem allocates through these, so the pieces that
// need no Windows (decryption, filter machine, decoders) build unchanged on other hosts.
#pragma once
#include <cstddef>

// Null on failure; callers that cannot go on without the memory call ErrorReporter::OutOfMemory.
void* MemAlloc(size_t size);
void* MemRealloc(void* block, size_t size);
void MemFree(void* block);

// Overwrites with zeros in a way the compiler cannot drop as a dead store (passwords, keys).
void SecureWipe(void* block, size_t size);
