// A count on one line of standard error, rewritten in place while a long run goes on, for a
// user watching a terminal.
#ifndef HL7XML_CLI_IO_PROGRESS_H_
#define HL7XML_CLI_IO_PROGRESS_H_

#include <cstddef>
#include <ostream>
#include <string>

namespace hl7xml_cli {

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

// "\rPREFIX DONE[/TOTAL]" on err every `every` items, only while standard error is a terminal.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, std::string prefix, std::size_t every);

  // Whether done is a count to show now (what must come before it is the caller's to flush).
  bool due(std::size_t done) const { return shown_ && done % every_ == 0; }

  // Shows done, and the total when it is known (0: not yet).
  void show(std::size_t done, std::size_t total);

  // After the last item: done/done when the line shows another count, then the line's end.
  void finish(std::size_t done);

 private:
  std::ostream& err_;
  std::string prefix_;
  std::size_t every_;
  bool shown_;
  std::size_t last_ = 0;  // the count last shown, 0 for none
};

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_IO_PROGRESS_H_
