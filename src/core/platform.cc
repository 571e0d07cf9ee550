// The platform layer: Win32 heap and clock on Windows, their POSIX equivalents elsewhere.
#include "core/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#include <ctime>
#endif

namespace hl7xml {

#if defined(_WIN32)

void* AllocateHeapBlock(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void FreeHeapBlock(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

LocalTime CurrentLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

#else

// HeapAlloc of a zero-sized block still gives a distinct block; malloc(0) need not.
void* AllocateHeapBlock(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void FreeHeapBlock(void* block) { std::free(block); }

LocalTime CurrentLocalTime() {
  std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

#endif

}  // namespace hl7xml
