// The log's lines are gathered and written once per turn of the server's loop.
#include "io/log_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "exit_codes.h"

namespace hl7xml_cli {

LogFile::LogFile(std::ostream& out) : out_(out) {}

LogFile::LogFile(const std::string& path, std::uint64_t maxBytes)
    : file_(path, std::ios::binary | std::ios::trunc), out_(file_), maxBytes_(maxBytes) {
  if (!file_) throw InputError(path + ": cannot be written");
  // Only a regular file is bounded and moved: a device or pipe (/dev/null) must stay where it is.
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) path_ = path;
}

LogFile::~LogFile() { flush(); }

void LogFile::write(std::string line) {
  if (!path_.empty()) {
    if (line.size() + 1 > maxBytes_) line.resize(maxBytes_ > 0 ? maxBytes_ - 1 : 0);
    if (bytes_ + line.size() + 1 > maxBytes_) rotate();
    bytes_ += line.size() + 1;
  }
  line += '\n';
  // The first line of a turn is taken as it is, not copied: a message's line is kilobytes long.
  if (held_.empty()) {
    held_ = std::move(line);
  } else {
    held_ += line;
  }
}

void LogFile::flush() {
  if (held_.empty()) return;
  out_.write(held_.data(), static_cast<std::streamsize>(held_.size()));
  out_.flush();
  held_.clear();
}

// One file before the current one is kept; an older one goes.
void LogFile::rotate() {
  flush();
  file_.close();
  const std::string previous = path_ + ".1";
  std::remove(previous.c_str());
  std::rename(path_.c_str(), previous.c_str());
  file_.open(path_, std::ios::binary | std::ios::trunc);
  bytes_ = 0;
}

}  // namespace hl7xml_cli
