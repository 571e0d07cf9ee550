// The counted allocators. operator new is replaced here; malloc, calloc, realloc and the aligned
// forms are taken from glibc by defining them in the executable (the shared libraries' calls bind
// to the executable's definitions first) and handing on to glibc's own entry points. free stays
// glibc's: every block still comes from its heap. A sanitizer's runtime defines malloc itself, so
// there SQLite's and OpenSSL's allocators are taken instead, through their settings, before either
// library's first allocation.
#include "failing_heap.h"

#include <openssl/crypto.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FAILING_HEAP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FAILING_HEAP_SANITIZED 1
#endif
#endif

namespace {

std::atomic<long> g_failAt{0};
std::atomic<long> g_failCount{1};
std::atomic<long> g_allocations{0};
// Per thread: a peer serving the call from a thread of the test's is neither counted nor failed.
thread_local bool t_armed = false;

bool ShouldFail() {
  if (!t_armed) return false;
  const long made = g_allocations.fetch_add(1, std::memory_order_relaxed) + 1;
  const long first = g_failAt.load();
  return first != 0 && made >= first && made < first + g_failCount.load();
}

}  // namespace

#ifdef FAILING_HEAP_SANITIZED

namespace {

void* RawAllocate(std::size_t size) { return std::malloc(size); }
void* RawAllocateAligned(std::size_t alignment, std::size_t size) {
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

sqlite3_mem_methods g_sqliteOwn{};

void* SqliteMalloc(int size) { return ShouldFail() ? nullptr : g_sqliteOwn.xMalloc(size); }
void* SqliteRealloc(void* block, int size) {
  return ShouldFail() ? nullptr : g_sqliteOwn.xRealloc(block, size);
}

bool TakeSqlite() {
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_sqliteOwn) != SQLITE_OK) return false;
  sqlite3_mem_methods counted = g_sqliteOwn;
  counted.xMalloc = SqliteMalloc;
  counted.xRealloc = SqliteRealloc;
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &counted) == SQLITE_OK;
}

void* CryptoMalloc(std::size_t size, const char*, int) {
  return ShouldFail() ? nullptr : std::malloc(size);
}
void* CryptoRealloc(void* block, std::size_t size, const char*, int) {
  return size != 0 && ShouldFail() ? nullptr : std::realloc(block, size);
}
void CryptoFree(void* block, const char*, int) { std::free(block); }

const bool g_sqliteTaken = TakeSqlite();
const bool g_opensslTaken = CRYPTO_set_mem_functions(CryptoMalloc, CryptoRealloc, CryptoFree) == 1;

}  // namespace

const char* failing_heap::Counted() {
  if (!g_sqliteTaken) return "";
  return g_opensslTaken ? "operator new, SQLite, OpenSSL" : "operator new, SQLite";
}

#else

// glibc's allocator under the names it keeps beside the public ones.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
}

namespace {

void* RawAllocate(std::size_t size) { return __libc_malloc(size); }
void* RawAllocateAligned(std::size_t alignment, std::size_t size) {
  return __libc_memalign(alignment, size);
}

void* Refused() {
  errno = ENOMEM;
  return nullptr;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept { return ShouldFail() ? Refused() : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) noexcept {
  return ShouldFail() ? Refused() : __libc_calloc(count, size);
}

// realloc(block, 0) frees, which cannot fail.
void* realloc(void* block, std::size_t size) noexcept {
  return size != 0 && ShouldFail() ? Refused() : __libc_realloc(block, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return ShouldFail() ? Refused() : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  if (ShouldFail()) return ENOMEM;
  void* aligned = __libc_memalign(alignment, size);
  if (aligned == nullptr) return ENOMEM;
  *block = aligned;
  return 0;
}

}  // extern "C"

const char* failing_heap::Counted() { return "operator new, malloc"; }

#endif

void failing_heap::Arm() { t_armed = true; }
void failing_heap::Disarm() { t_armed = false; }

void failing_heap::Reset(long failAt, long count) {
  g_allocations = 0;
  g_failAt = failAt;
  g_failCount = count;
}

long failing_heap::Allocations() { return g_allocations.load(); }

namespace {

void* Allocate(std::size_t size) {
  if (ShouldFail()) return nullptr;
  return RawAllocate(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (ShouldFail()) return nullptr;
  return RawAllocateAligned(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}

}  // namespace

// The replacements pair malloc with free themselves; GCC cannot see that they do.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* block = AllocateAligned(size, alignment)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
