// The checks of the security descriptors and stream names that service blocks hand to the system.
// The first byte picks the check; the rest is the block's data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "extract/service_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  // A copy of exactly the given length, so that any read past it is caught.
  std::vector<uint8_t> body(data + 1, data + size);
  if (data[0] & 1) {
    IsWellFormedSecurityDescriptor(body.data(), body.size());
  } else {
    const size_t units = StreamPartUnits(body.data(), body.size());
    IsSafeStreamPart(body.data(), units);
  }
  return 0;
}
