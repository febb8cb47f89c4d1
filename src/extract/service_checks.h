// Checks of the outside bytes that the "ACL" and "STM" service blocks hand to the system: a
// security descriptor and the name of an alternate stream. Platform-free, so that they can be
// fuzzed natively.
#pragma once
#include <cstddef>
#include <cstdint>

// The number of UTF-16 units of a stream part stored as little-endian byte pairs: up to a zero
// pair, or all whole pairs when there is none.
size_t StreamPartUnits(const uint8_t* bytes, size_t size);

// A stream part that names a stream of its host file and nothing else: ':' and a name without '\',
// '/', NUL or another ':' that keeps a character once its trailing dots and spaces are dropped,
// optionally followed by ":$DATA" (any case).
bool IsSafeStreamPart(const uint8_t* bytes, size_t units);

// A self-relative security descriptor whose owner, group and access lists all lie inside the
// data and are well formed, down to the security identifiers of the common entry kinds.
bool IsWellFormedSecurityDescriptor(const uint8_t* data, size_t size);
