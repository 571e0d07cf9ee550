// The store's own handle on its file: an advisory lock and the file's identity, POSIX and Win32.
#include "link/locked_file.h"

#include "core/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace hl7::link {

#if defined(_WIN32)

// SQLite never reads or writes the page at 1 GiB and locks only its first 512 bytes; a byte
// beyond those is the receiver's own.
constexpr DWORD kLockOffset = 0x40000000 + 1000;

// Closing the handle also gives up the lock taken through it, so each early return in open leaves
// nothing held.
struct LockedFile::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

namespace {

// The text starts empty and stays so when the system has no message for the code. Inserts are
// ignored because no arguments are passed for them, and the line end that system messages carry is
// cut so the text can end a one-line error.
std::string SystemMessage(DWORD code) {
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

}  // namespace

std::unique_ptr<LockedFile> LockedFile::open(const std::string& path, std::string* error) {
  auto handle = std::make_unique<Handle>();
  // Read and write sharing lets SQLite open the same file beside this handle. Delete sharing is
  // left out, so Windows refuses to delete or rename the file while the handle is open.
  handle->file =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle->file == INVALID_HANDLE_VALUE) {
    if (error != nullptr) *error = path + ": " + SystemMessage(GetLastError());
    return nullptr;
  }
  OVERLAPPED at{};
  at.Offset = kLockOffset;
  if (!LockFileEx(handle->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                  &at)) {
    if (error != nullptr) *error = path + ": in use by another receiver";
    return nullptr;
  }
  return std::unique_ptr<LockedFile>(new LockedFile(path, std::move(handle)));
}

std::string LockedFile::changed() const {
  BY_HANDLE_FILE_INFORMATION opened;
  if (!GetFileInformationByHandle(handle_->file, &opened)) return "the file cannot be asked";
  const hl7xml::FileStamp named = hl7xml::StampOf(std::filesystem::path(path_));
  if (!named.exists) return "the folder or file was removed";
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 2 and low 5 give 0x200000005.
  const std::uint64_t index =
      (static_cast<std::uint64_t>(opened.nFileIndexHigh) << 32) | opened.nFileIndexLow;
  if (named.volume != opened.dwVolumeSerialNumber || named.file != index) {
    return "the file was replaced";
  }
  return opened.nNumberOfLinks == 0 ? "the file was removed" : "";
}

bool LockedFile::readHead(char* bytes, std::size_t size) const {
  // The zeroed offset makes the read start at byte 0 wherever the handle's file position stands.
  OVERLAPPED at{};
  DWORD read = 0;
  return ReadFile(handle_->file, bytes, static_cast<DWORD>(size), &read, &at) != 0;
}

#else

struct LockedFile::Handle {
  int fd = -1;
  // Closing a descriptor of the file would drop SQLite's own locks on it: this one is closed
  // last, after the database.
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

std::unique_ptr<LockedFile> LockedFile::open(const std::string& path, std::string* error) {
  auto handle = std::make_unique<Handle>();
  // Close-on-exec matters for the lock: a child that inherited the descriptor would share the
  // flock and keep it held after this process closed its own copy.
  handle->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (handle->fd < 0) {
    if (error != nullptr) *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  // flock and SQLite's fcntl locks do not meet: the receiver's lock leaves SQLite's alone.
  if (flock(handle->fd, LOCK_EX | LOCK_NB) != 0) {
    if (error != nullptr) {
      *error = path + (errno == EWOULDBLOCK ? std::string(": in use by another receiver")
                                            : ": " + std::string(std::strerror(errno)));
    }
    return nullptr;
  }
  return std::unique_ptr<LockedFile>(new LockedFile(path, std::move(handle)));
}

// The descriptor keeps pointing at the file first opened, while the path is looked up anew on each
// call. If another file is renamed over the path, the inodes differ and the file counts as
// replaced, even though the descriptor still reads well.
std::string LockedFile::changed() const {
  struct stat opened;
  if (fstat(handle_->fd, &opened) != 0) return "the file cannot be asked";
  const hl7xml::FileStamp named = hl7xml::StampOf(path_);
  if (!named.exists) return "the folder or file was removed";
  if (named.volume != static_cast<std::uint64_t>(opened.st_dev) ||
      named.file != static_cast<std::uint64_t>(opened.st_ino)) {
    return "the file was replaced";
  }
  return opened.st_nlink == 0 ? "the file was removed" : "";
}

// pread leaves the descriptor's offset alone. A short read, even of 0 bytes from an empty file, is
// a success and its length is not reported, so the caller should zero the buffer first.
bool LockedFile::readHead(char* bytes, std::size_t size) const {
  return pread(handle_->fd, bytes, size, 0) >= 0;
}

#endif

LockedFile::LockedFile(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

// Defaulted here rather than in the header because the unique_ptr can destroy a Handle only where
// that type is complete.
LockedFile::~LockedFile() = default;

}  // namespace hl7::link
