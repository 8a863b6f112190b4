#pragma once

// Huge pages under a large buffer before it is first written, where the kernel gives them on
// request: inflating a story of megabytes then costs a few page faults instead of thousands.

#include <cstddef>

namespace engine {

// Asks the kernel for huge pages under the part of [data, data + size) that whole huge pages
// cover, before it is first written; nothing else changes, whatever the answer.
void AdviseLargePages(void* data, std::size_t size);

}  // namespace engine
