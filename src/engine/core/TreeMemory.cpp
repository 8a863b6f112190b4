#include "engine/core/TreeMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include <pugixml.hpp>

namespace engine {
namespace {

constexpr std::size_t kHugePage = 2 << 20;
constexpr std::size_t kChunkSize = 4 << 20;
// A larger request gets a chunk of its own.
constexpr std::size_t kLargestShared = kChunkSize / 4;
// Before each allocation: the chunk it came from; keeps malloc's alignment.
constexpr std::size_t kHeader = 16;

struct Chunk {
  std::size_t size = 0;  // of the mapping, this header included
  std::size_t used = 0;  // bytes handed out from the start, this header included
  std::size_t live = 0;  // allocations not yet freed
  bool retired = false;  // no longer the chunk new allocations come from
};
constexpr std::size_t kChunkHeader = (sizeof(Chunk) + kHeader - 1) / kHeader * kHeader;

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
Chunk* current = nullptr;  // guarded by Lock()
// Bytes mapped for shared chunks so far, guarded by Lock(): the first chunk is left in small
// pages, so that a process that only reads a few small parts (show) does not pay a huge page
// of memory for them.
std::size_t shared_mapped = 0;
// Every chunk mapped, by its start, so that memory from elsewhere is told apart. Guarded by
// Lock().
std::map<std::uintptr_t, Chunk*>& Chunks() {
  static auto* chunks = new std::map<std::uintptr_t, Chunk*>;  // outlives every tree
  return *chunks;
}

// The chunk memory lies in, or nullptr when it is not ours (malloc gave it, before pugixml
// was pointed here). Under Lock().
Chunk* ChunkOf(void* memory) {
  const auto address = reinterpret_cast<std::uintptr_t>(memory);
  auto after = Chunks().upper_bound(address);
  if (after == Chunks().begin()) return nullptr;
  Chunk* chunk = std::prev(after)->second;
  return address < std::prev(after)->first + chunk->size ? chunk : nullptr;
}

std::size_t RoundUp(std::size_t value, std::size_t to) { return (value + to - 1) / to * to; }

// A mapping of size bytes (a multiple of the huge page) starting on a huge page; huge pages
// asked for when large.
Chunk* MapChunk(std::size_t size, bool large) {
  const std::size_t padded = size + kHugePage;
  void* mapped =
      ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = RoundUp(begin, kHugePage);
  if (aligned > begin) ::munmap(mapped, aligned - begin);
  const std::uintptr_t end = begin + padded;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  // Only a request: without huge pages the chunk works as ordinary memory.
  if (large) (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  auto* chunk = new (reinterpret_cast<void*>(aligned)) Chunk;
  chunk->size = size;
  chunk->used = kChunkHeader;
  return chunk;
}

// Under Lock().
void UnmapChunk(Chunk* chunk) {
  Chunks().erase(reinterpret_cast<std::uintptr_t>(chunk));
  ::munmap(chunk, chunk->size);
}

// Under Lock(); false when memory for the index ran out (the chunk is then unmapped).
bool Register(Chunk* chunk) {
  try {
    Chunks().emplace(reinterpret_cast<std::uintptr_t>(chunk), chunk);
    return true;
  } catch (const std::bad_alloc&) {
    ::munmap(chunk, chunk->size);
    return false;
  }
}

void* Take(Chunk* chunk, std::size_t size) {
  char* at = reinterpret_cast<char*>(chunk) + chunk->used;
  chunk->used += kHeader + size;
  ++chunk->live;
  *reinterpret_cast<Chunk**>(at) = chunk;
  return at + kHeader;
}

void* PugiAllocate(std::size_t size) { return AllocateTreeMemory(size); }
void PugiFree(void* memory) { FreeTreeMemory(memory); }

}  // namespace

void* AllocateTreeMemory(std::size_t size) {
  if (size > (std::size_t(1) << 40)) return nullptr;
  const std::size_t wanted = RoundUp(size == 0 ? 1 : size, kHeader);
  if (wanted > kLargestShared) {
    Chunk* own = MapChunk(RoundUp(kChunkHeader + kHeader + wanted, kHugePage), true);
    if (own == nullptr) return nullptr;
    own->retired = true;
    std::lock_guard<std::mutex> guard(Lock());
    if (!Register(own)) return nullptr;
    return Take(own, wanted);
  }
  std::lock_guard<std::mutex> guard(Lock());
  if (current == nullptr || current->used + kHeader + wanted > current->size) {
    Chunk* fresh = MapChunk(kChunkSize, shared_mapped > 0);
    if (fresh == nullptr || !Register(fresh)) return nullptr;
    shared_mapped += kChunkSize;
    if (current != nullptr) {
      current->retired = true;
      if (current->live == 0) UnmapChunk(current);
    }
    current = fresh;
  }
  return Take(current, wanted);
}

void FreeTreeMemory(void* memory) {
  if (memory == nullptr) return;
  std::lock_guard<std::mutex> guard(Lock());
  Chunk* chunk = ChunkOf(memory);
  if (chunk == nullptr) {
    std::free(memory);
    return;
  }
  if (--chunk->live == 0) {
    if (chunk->retired) {
      UnmapChunk(chunk);
    } else {
      chunk->used = kChunkHeader;  // the current chunk, empty again: reused from its start
    }
  }
}

void AdviseLargePages(void* data, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = RoundUp(begin, kHugePage);
  const std::uintptr_t last = (begin + size) / kHugePage * kHugePage;
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void UseTreeMemoryForXml() {
  static std::once_flag once;
  std::call_once(once, [] { pugi::set_memory_management_functions(PugiAllocate, PugiFree); });
}

}  // namespace engine
