// The process lock: flock on POSIX (held per open file, so two holders in one process exclude
// each other too), LockFileEx on Windows, on a byte past the process id.
#include "process_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace hl7::link {
namespace {

bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

std::string HolderText(const std::string& pid) {
  std::string digits;
  for (const char c : pid) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits.empty() ? "locked by another process" : "locked by process " + digits;
}

}  // namespace

#ifdef _WIN32

bool ProcessLock::acquire(const std::string& path, bool wait, std::string* error, bool* held) {
  if (held != nullptr) *held = false;
  release();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Fail(error, path + ": cannot open (error " + std::to_string(GetLastError()) + ")");
  }
  // The lock covers a byte past the id, so that others can still read the id.
  OVERLAPPED at{};
  at.Offset = 1024;
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!LockFileEx(file, flags, 0, 1, 0, &at)) {
    char text[32] = "";
    DWORD read = 0;
    ReadFile(file, text, sizeof text - 1, &read, nullptr);
    CloseHandle(file);
    if (held != nullptr) *held = true;
    return Fail(error, HolderText(std::string(text, read)));
  }
  const std::string pid = std::to_string(GetCurrentProcessId()) + "\n";
  DWORD written = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  SetEndOfFile(file);
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

void ProcessLock::release() {
  if (handle_ == kNone) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
}

#else

bool ProcessLock::acquire(const std::string& path, bool wait, std::string* error, bool* held) {
  if (held != nullptr) *held = false;
  release();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(error, path + ": " + std::strerror(errno));
  int locked;
  do {
    locked = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int code = errno;
    char text[32] = "";
    const ssize_t count = pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    if (code != EWOULDBLOCK) return Fail(error, path + ": " + std::strerror(code));
    if (held != nullptr) *held = true;
    return Fail(error, HolderText(std::string(text, count > 0 ? std::size_t(count) : 0)));
  }
  // Unwritten, the id would only be missing from what others are told; the lock holds.
  const std::string pid = std::to_string(getpid()) + "\n";
  [[maybe_unused]] const bool written =
      ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
  handle_ = fd;
  return true;
}

void ProcessLock::release() {
  if (handle_ == kNone) return;
  ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

#endif

}  // namespace hl7::link
