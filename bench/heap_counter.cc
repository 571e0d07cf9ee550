// The counting allocator: the global operator new and delete over malloc, with usable sizes.
#include "heap_counter.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {
namespace {

// Replaces the global operator new and delete so that a stretch of the program can be charged for
// the heap it takes. Blocks come from malloc and go back to free; while the flag is on, each one
// moves a running total by its usable size, and the highest total is kept as the peak.
// StartCounting clears the totals before it raises the flag, and StopCounting lowers the flag
// before it reads them.
std::atomic<bool> counting{false};
long long held = 0;  // may go below zero when a block from before the call is released
long long peak = 0;
std::size_t allocations = 0;

void CountAllocation(void* block) {
  if (!counting.load(std::memory_order_relaxed)) return;
  held += static_cast<long long>(malloc_usable_size(block));
  peak = std::max(peak, held);
  ++allocations;
}

void CountRelease(void* block) {
  if (block != nullptr && counting.load(std::memory_order_relaxed)) {
    // Has to run before the block is freed, since malloc_usable_size may be asked only about a
    // live block.
    held -= static_cast<long long>(malloc_usable_size(block));
  }
}

void* Allocate(std::size_t size) {
  // malloc(0) may return null, which the next line would take for a failure, so an empty request
  // asks for 1 byte.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  CountAllocation(block);
  return block;
}

void Release(void* block) noexcept {
  CountRelease(block);
  std::free(block);
}

}  // namespace

void StartCounting() {
  held = peak = 0;
  allocations = 0;
  counting.store(true);
}

HeapUse StopCounting() {
  counting.store(false);
  HeapUse use;
  use.peakBytes = static_cast<std::size_t>(peak);
  // Keeping 40 new bytes while releasing 100 from before the start leaves held at -60, which is
  // reported as 0.
  use.retainedBytes = held > 0 ? static_cast<std::size_t>(held) : 0;
  use.allocations = allocations;
  return use;
}

}  // namespace bench

void* operator new(std::size_t size) { return bench::Allocate(size); }
void* operator new[](std::size_t size) { return bench::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return bench::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept { bench::Release(block); }
void operator delete[](void* block) noexcept { bench::Release(block); }
void operator delete(void* block, std::size_t) noexcept { bench::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { bench::Release(block); }
