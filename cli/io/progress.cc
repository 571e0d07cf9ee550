// The progress line, and whether there is a terminal to show it on (Linux and Windows).
#include "io/progress.h"

#include <cstdio>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace hl7xml_cli {

bool StandardErrorIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

ProgressLine::ProgressLine(std::ostream& err, std::string prefix, std::size_t every)
    : err_(err), prefix_(std::move(prefix)), every_(every), shown_(StandardErrorIsTerminal()) {}

void ProgressLine::show(std::size_t done, std::size_t total) {
  err_ << '\r' << prefix_ << done;
  if (total != 0) err_ << "/" << total;
  err_ << std::flush;
  last_ = done;
}

void ProgressLine::finish(std::size_t done) {
  if (last_ == 0) return;
  if (last_ != done) err_ << '\r' << prefix_ << done << "/" << done;
  err_ << '\n';
}

}  // namespace hl7xml_cli
