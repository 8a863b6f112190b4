#pragma once

// Memory for parsed XML trees: taken from the kernel in chunks of a few MiB, each but the
// first asked for as huge pages where the kernel gives them on request, so that parsing a story of
// megabytes costs a few hundred page faults rather than thousands. A chunk goes back to the kernel
// once everything in it is freed. It serves pugixml's allocations only; other memory stays with the
// C library.

#include <cstddef>

namespace engine {

// size bytes aligned as malloc aligns them, or nullptr when the kernel refuses. Thread-safe.
void* AllocateTreeMemory(std::size_t size);
// Frees what AllocateTreeMemory gave, and hands anything else to free() (memory pugixml had
// from malloc before it was pointed here); nullptr is ignored. Thread-safe.
void FreeTreeMemory(void* memory);

// Asks the kernel for huge pages under the part of [data, data + size) that whole huge
// pages cover, before it is first written; nothing else changes, whatever the answer.
void AdviseLargePages(void* data, std::size_t size);

// Makes pugixml take its memory from the two functions above, once per process (every later
// call does nothing).
void UseTreeMemoryForXml();

}  // namespace engine
