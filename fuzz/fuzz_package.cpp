// libFuzzer entry of fuzz::RunPackage (FuzzTargets.h says what it checks).

#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunPackage(data, size);
  return 0;
}
