// The platform layer: Win32 heap, clock, module path and standard output on Windows, their POSIX
// equivalents elsewhere.
#include "core/platform.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#endif

namespace hl7xml {

namespace {

// Any object of the library: its address names the loaded file that holds it.
const char kAnchor = 0;

}  // namespace

#if defined(_WIN32)

// With no flags the block's bytes are not zeroed, and a failed allocation comes back as null
// instead of raising an exception.
void* AllocateHeapBlock(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void FreeHeapBlock(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

LocalTime CurrentLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

void WriteStandardOutput(const char* data, std::size_t size) {
  std::fwrite(data, 1, size, stdout);
  std::fflush(stdout);
}

std::filesystem::path LoadedLibraryDirectory() {
  HMODULE module = nullptr;
  // The first flag makes the call read its second argument as an address inside the module, not as
  // a name. The second leaves the module's reference count alone, so the handle needs no release.
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&kAnchor), &module)) return {};
  std::wstring file(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(file.size());
    const DWORD length = GetModuleFileNameW(module, file.data(), size);
    if (length == 0) return {};
    // A name that is cut fills the buffer and returns its full size, so only a smaller length
    // proves the name whole. With 260 characters, 259 is accepted, while 260 doubles the buffer to
    // 520 for another try.
    if (length < size) {
      file.resize(length);
      return std::filesystem::path(file).parent_path();
    }
    file.resize(file.size() * 2);  // the name was cut: try a larger buffer
  }
}

namespace {

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
std::uint64_t Joined(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace

FileStamp StampOf(const std::filesystem::path& path) {
  // Attributes only: the handle shares everything, so a writer is never kept out.
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION information;
  FILE_BASIC_INFO times;
  // The time of change comes only from the second query. Both results are gathered before the
  // handle is closed, so a failure of either still closes it and then yields the default stamp,
  // whose exists is false.
  const bool read = GetFileInformationByHandle(handle, &information) &&
                    GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times);
  CloseHandle(handle);
  if (!read) return {};
  FileStamp stamp;
  stamp.exists = true;
  stamp.size = Joined(information.nFileSizeHigh, information.nFileSizeLow);
  stamp.modified = static_cast<std::int64_t>(Joined(information.ftLastWriteTime.dwHighDateTime,
                                                    information.ftLastWriteTime.dwLowDateTime));
  stamp.changed = times.ChangeTime.QuadPart;
  stamp.volume = information.dwVolumeSerialNumber;
  stamp.file = Joined(information.nFileIndexHigh, information.nFileIndexLow);
  return stamp;
}

#else

// HeapAlloc of a zero-sized block still gives a distinct block; malloc(0) need not.
void* AllocateHeapBlock(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void FreeHeapBlock(void* block) { std::free(block); }

LocalTime CurrentLocalTime() {
  std::time_t seconds = std::time(nullptr);
  std::tm local{};
  // The reentrant form fills the caller's own tm, so threads do not share a static one.
  localtime_r(&seconds, &local);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

// The C stream would write a text longer than its buffer in two calls.
void WriteStandardOutput(const char* data, std::size_t size) {
  // Text still held by the C stream goes out first; the direct write below bypasses that buffer
  // and would otherwise overtake it.
  std::fflush(stdout);
  const int output = fileno(stdout);
  if (output < 0) {  // a stream without a file
    std::fwrite(data, 1, size, stdout);
    std::fflush(stdout);
    return;
  }
  // write may take only part of the text: if it takes 4 of 10 bytes, the next round starts at the
  // fifth with 6 left.
  while (size > 0) {
    const ssize_t written = write(output, data, size);
    // A call interrupted by a signal wrote nothing, so the same bytes are tried again. Any other
    // error ends the output, as does a result of zero, which could otherwise repeat forever.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

std::filesystem::path LoadedLibraryDirectory() {
  Dl_info info{};
  if (dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code error;
  // Resolves symbolic links and relative parts, so the folder is that of the real file. The
  // error_code form reports a path that cannot be resolved through error, which becomes an empty
  // path below.
  const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, error);
  return error ? std::filesystem::path() : file.parent_path();
}

namespace {

// The seconds are widened before they are multiplied, so the product is formed in 64 bits: 2 s and
// 5 ns give 2000000005.
std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FileStamp StampOf(const std::filesystem::path& path) {
  struct stat status;
  // stat follows symbolic links, so the stamp is that of the file a link leads to.
  if (stat(path.c_str(), &status) != 0) return {};
  FileStamp stamp;
  stamp.exists = true;
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  stamp.modified = Nanoseconds(status.st_mtim);
  stamp.changed = Nanoseconds(status.st_ctim);
  stamp.volume = static_cast<std::uint64_t>(status.st_dev);
  stamp.file = static_cast<std::uint64_t>(status.st_ino);
  return stamp;
}

#endif

}  // namespace hl7xml
