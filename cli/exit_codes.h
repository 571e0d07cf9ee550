// The exit codes of every subcommand, and the error that carries a bad-input message to them.
#ifndef HL7XML_CLI_EXIT_CODES_H_
#define HL7XML_CLI_EXIT_CODES_H_

#include <stdexcept>
#include <string>

namespace hl7xml_cli {

enum ExitCode {
  kExitOk = 0,
  kExitRejected = 1,   // a message the readers do not read, a negative answer, no data found
  kExitBadInput = 2,   // bad arguments, JSON, files
  kExitPartial = 3,    // the converter or a record could not keep everything
  kExitTransport = 4,  // connection failed, closed or timed out
};

// Bad input from the user: the message names the key, file or argument. Exit kExitBadInput.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A message that the library's readers do not read, or that is no HL7 message. Exit
// kExitRejected.
class RejectedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A network failure or timeout. Exit kExitTransport.
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The outbox or the receiver's store could not be opened or written. Exit kExitBadInput.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_EXIT_CODES_H_
