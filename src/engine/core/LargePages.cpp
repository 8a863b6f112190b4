/*
 * Rounds a buffer's start up and its end down to 2 MiB boundaries, then advises the kernel on what
 * remains.
 */
#include "engine/core/LargePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace engine {
namespace {

constexpr std::size_t kHugePage = 2 << 20;

std::uintptr_t RoundUp(std::uintptr_t value, std::size_t to) { return (value + to - 1) / to * to; }

}  // namespace

void AdviseLargePages(void* data, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = RoundUp(begin, kHugePage);
  const std::uintptr_t last = (begin + size) / kHugePage * kHugePage;
  // 1 MiB starting at address 5 MiB gives first 6 and last 6, so no call; a smaller last would
  // wrap the unsigned length.
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace engine
