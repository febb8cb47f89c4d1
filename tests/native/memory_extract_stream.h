// A memory-backed ExtractStream for tests and benchmarks that run without the archive reader and
// the file system: linked in place of the real stream, it reads packed bytes from a buffer and
// collects decoded bytes in a vector (or in the memory target when one is set).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/extract_stream.h"

// The packed bytes that the stream's reads deliver from now on. maxRead > 0 caps each read, to
// exercise refills; failAtEnd makes the read after the last byte answer -1 instead of 0.
void SetPackedInput(ExtractStream& stream, const uint8_t* data, size_t size, int32_t maxRead = 0,
                    bool failAtEnd = false);

// The decoded bytes delivered to a stream without a memory target (none in test mode).
std::vector<uint8_t>& DeliveredBytes(ExtractStream& stream);

// Number of WriteUnpacked calls so far.
size_t DeliveryCount(ExtractStream& stream);

// Number of ReadPacked calls since SetPackedInput that came after a read had answered 0 or -1.
size_t ReadsAfterEnd(ExtractStream& stream);

// Forgets the input and the delivered bytes of a stream that is going away.
void ForgetStream(ExtractStream& stream);
