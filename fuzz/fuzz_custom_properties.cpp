// libFuzzer entry of fuzz::RunCustomProperties (FuzzTargets.h says what it checks).

#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunCustomProperties(data, size);
  return 0;
}
