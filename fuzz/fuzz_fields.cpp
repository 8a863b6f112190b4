// libFuzzer entry of fuzz::RunFields (FuzzTargets.h says what it checks).

#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunFields(data, size);
  return 0;
}
