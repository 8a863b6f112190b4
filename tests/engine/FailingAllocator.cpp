/*
 * Routes the replaced global new forms through two helpers, one for plain and one for aligned
 * requests, which ask a shared gate whether to fail before they reach the C heap. The gate works
 * from atomic globals that a test sets with one of the two start calls and reads back with the
 * stop call.
 */
#include "FailingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace test_support {
namespace {

// Constant-initialized, so allocations made during static initialization already find counting
// off.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> countdown{0};  // 0: no allocation is to fail
std::atomic<bool> failed{false};

// True when this allocation is the one to fail.
bool FailNow() {
  if (!counting.load(std::memory_order_relaxed)) return false;
  allocations.fetch_add(1, std::memory_order_relaxed);
  // Once the chosen allocation has failed, countdown is 0 and later ones stop here, counted but
  // let through.
  if (countdown.load(std::memory_order_relaxed) <= 0) return false;
  // fetch_sub returns the value before the decrement, so with n = 3 the calls see 3, 2, 1 and the
  // third fails. Threads racing past the check above still get distinct values, so just one sees
  // 1.
  if (countdown.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
  failed = true;
  return true;
}

}  // namespace

void CountAllocations() {
  allocations = 0;
  countdown = 0;
  failed = false;
  counting = true;
}

void FailAllocation(long n) {
  allocations = 0;
  // Zero or less fails nothing and only counts.
  countdown = n;
  failed = false;
  counting = true;
}

AllocationCount StopAllocationFailures() {
  counting = false;
  countdown = 0;
  return {allocations.load(), failed.load()};
}

}  // namespace test_support

namespace {

void* Allocate(std::size_t size) {
  if (test_support::FailNow()) return nullptr;
  // malloc(0) may return nullptr, which the callers would take for exhausted memory.
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (test_support::FailNow()) return nullptr;
  const auto align = static_cast<std::size_t>(alignment);
  // Rounds the size up to a multiple of the alignment, as C11 aligned_alloc asks: 20 bytes at 16
  // become 32.
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* block = AllocateAligned(size, alignment)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  if (void* block = AllocateAligned(size, alignment)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
// Both malloc and aligned_alloc blocks go back through free, so size and alignment are ignored.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
