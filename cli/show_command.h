// hl7xml show: any ER7 or XML message, one line per non-empty field, component and repetition
// with its name from the dictionary of the message's HL7 version.
#ifndef HL7XML_CLI_SHOW_COMMAND_H_
#define HL7XML_CLI_SHOW_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

#include "field_names.h"
#include "hl7_message.h"

namespace hl7xml_cli {

struct ShowOptions {
  std::string input;       // a file, or standard input when empty or "-"
  std::string path;        // only this value ("PID-5.1", "PID-3[2].1", "OBX[2]-5")
  std::string dictionary;  // folder holding hl7v2xml.dat; empty: the library's lookup
  bool json = false;
  bool raw = false;  // escape sequences stay as received
};

// One value of a message as show prints it: "PID-5.1", "Family Name", "Doe".
struct ShownValue {
  std::string path;
  std::string name;
  std::string value;
};

// Every non-empty leaf of the message: a field without components, else each component, else
// each subcomponent; a field's repetitions and a segment's occurrences numbered in brackets when
// there is more than one. Escape sequences decoded unless raw. A line whose name is no segment
// name (a capital and two capitals or digits) has no path and is not shown.
std::vector<ShownValue> ShownValues(const hl7::Message& message, const FieldNames& names, bool raw);

// The values at path (one per segment of the name when the path names no occurrence).
std::vector<ShownValue> ValuesAtPath(const hl7::Message& message, const FieldNames& names,
                                     const hl7::Path& path, bool raw);

// Prints the messages of the input. Exit 1 when a message is no HL7 message or, with --path,
// holds no value there; 2 for a malformed path.
int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_SHOW_COMMAND_H_
