// Files and standard streams of the tool, the same on Linux and Windows.
#include "files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "exit_codes.h"

namespace hl7xml_cli {
namespace {

bool IsStandardStream(const std::string& path) { return path.empty() || path == "-"; }

[[noreturn]] void ThrowTooLarge(const std::string& name, std::size_t limit) {
  throw InputError(name + ": more than " + std::to_string(limit) + " bytes");
}

// expected: the size the stream announces (a file's), room for which is taken at once.
std::string ReadStream(std::istream& in, std::size_t limit, const std::string& name,
                       std::size_t expected = 0) {
  std::string bytes;
  // The smaller of the two bounds the reservation, so a huge announced size cannot take more than
  // the limit allows.
  bytes.reserve(std::min(expected, limit) + 1);
  char chunk[64 * 1024];
  // The last read usually comes up short and fails, yet its bytes count. Testing gcount() keeps
  // that tail, and the next round reads nothing and ends the loop.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > limit) ThrowTooLarge(name, limit);
  }
  // Reaching the end sets the eof and fail bits but not the bad bit, so only a real read error
  // throws.
  if (in.bad()) throw InputError(name + ": cannot be read");
  return bytes;
}

}  // namespace

std::string ReadInput(const std::string& path, std::size_t limit) {
  if (IsStandardStream(path)) return ReadStream(std::cin, limit, "standard input");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw InputError(path + ": cannot be opened");
  std::error_code error;
  // The error_code overload does not throw when the path has no size to tell; ReadStream then
  // starts from 0 and grows as needed.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return ReadStream(file, limit, path, error ? 0 : static_cast<std::size_t>(size));
}

InputPieces::InputPieces(const std::string& path, std::size_t limit) : path_(path), limit_(limit) {
  if (IsStandardStream(path)) return;  // read piece by piece too
  file_.open(path, std::ios::binary);
  if (!file_) throw InputError(path + ": cannot be opened");
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && size > limit) ThrowTooLarge(path, limit);
}

bool InputPieces::readInto(std::string& bytes) {
  std::istream& in = file_.is_open() ? static_cast<std::istream&>(file_) : std::cin;
  const std::string name = file_.is_open() ? path_ : "standard input";
  constexpr std::size_t kPieceSize = std::size_t{1} << 20;
  const std::size_t start = bytes.size();
  bytes.resize(start + kPieceSize);
  in.read(&bytes[start], static_cast<std::streamsize>(kPieceSize));
  const auto count = static_cast<std::size_t>(in.gcount());
  bytes.resize(start + count);
  if (in.bad()) throw InputError(name + ": cannot be read");
  read_ += count;
  if (read_ > limit_) ThrowTooLarge(name, limit_);  // a file that grew while read, or a stream
  return count > 0;
}

void WriteOutput(const std::string& path, const std::string& bytes, std::ostream& standardOutput) {
  if (IsStandardStream(path)) {
    standardOutput.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    standardOutput.flush();
    return;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // Opening is not tested separately: a stream that failed to open fails the write too. The flush
  // brings out errors, such as a full disk, that the destructor would swallow.
  if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !file.flush()) {
    throw InputError(path + ": cannot be written");
  }
}

void UseBinaryStandardStreams() {
#if defined(_WIN32)
  // Text mode on Windows would turn LF into CR LF on output and CR LF into LF on input.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool StandardErrorIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

}  // namespace hl7xml_cli
