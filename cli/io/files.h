// Reading the input of a subcommand (a file or standard input) and writing its output, in
// binary, with a size bound on what is read.
#ifndef HL7XML_CLI_IO_FILES_H_
#define HL7XML_CLI_IO_FILES_H_

#include <cstddef>
#include <fstream>
#include <ostream>
#include <string>

namespace hl7xml_cli {

constexpr std::size_t kMaxInputBytes = std::size_t{256} * 1024 * 1024;

// The bytes of the file, or of standard input for "-" or an empty path. Throws InputError when
// it cannot be read or holds more than limit bytes.
std::string ReadInput(const std::string& path, std::size_t limit = kMaxInputBytes);

// The input of a subcommand a piece at a time, a file or standard input as it is asked for.
// Throws InputError as ReadInput does: on construction for what opening tells (a file larger
// than limit), else from the read that meets it.
class InputPieces {
 public:
  explicit InputPieces(const std::string& path, std::size_t limit = kMaxInputBytes);
  // Appends the next piece to bytes; false, appending nothing, at the end of the input.
  bool readInto(std::string& bytes);

 private:
  std::string path_;
  std::size_t limit_;
  std::ifstream file_;  // not open for standard input
  std::size_t read_ = 0;
};

// Writes the bytes to the file (replacing it), or to standardOutput for "-" or an empty path.
// Throws InputError when it cannot be written.
void WriteOutput(const std::string& path, const std::string& bytes, std::ostream& standardOutput);

// Standard input and output in binary mode (framed messages hold CR and control bytes).
void UseBinaryStandardStreams();

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_IO_FILES_H_
