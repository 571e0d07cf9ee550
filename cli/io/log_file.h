// listen's log: JSON lines on standard output, or in a file of bounded size that is moved to
// FILE.1 (replacing the one before) when the next line would take it past the bound.
#ifndef HL7XML_CLI_IO_LOG_FILE_H_
#define HL7XML_CLI_IO_LOG_FILE_H_

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

namespace hl7xml_cli {

class LogFile {
 public:
  explicit LogFile(std::ostream& out);  // not bounded: the reader of the stream decides
  // Creates or empties the file; throws InputError when it cannot be written.
  LogFile(const std::string& path, std::uint64_t maxBytes);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // The line (without its line end) is held until flush; a line over the bound alone is cut.
  void write(std::string line);
  void flush();

 private:
  void rotate();

  std::ofstream file_;
  std::ostream& out_;
  std::string path_;  // empty for a stream, a device or a pipe: not bounded
  std::uint64_t maxBytes_ = 0;
  std::uint64_t bytes_ = 0;  // in the current file, held lines included
  std::string held_;
};

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_IO_LOG_FILE_H_
