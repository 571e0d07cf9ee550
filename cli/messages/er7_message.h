// A received ER7 message cut into segments and fields by the delimiters its MSH declares, and the
// addresses (PID-5.1, OBX[2]-5, PID-3[2].1) of its values.
#ifndef HL7XML_CLI_MESSAGES_ER7_MESSAGE_H_
#define HL7XML_CLI_MESSAGES_ER7_MESSAGE_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hl7xml_cli {

struct Er7Segment {
  std::string name;
  int occurrence = 1;  // 1 for the first segment of its name in the message, 2 for the next, ...
  // fields[n] is field n as numbered in HL7 (fields[0] the name; in MSH fields[1] is the field
  // separator and fields[2] the encoding characters).
  std::vector<std::string> fields;
};

struct Er7Message {
  // Field, component, repetition, escape and subcomponent characters, in MSH-1, MSH-2 order.
  std::string delimiters = "|^~\\&";
  std::vector<Er7Segment> segments;
  std::map<std::string, int, std::less<>> counts;  // segments by name

  char componentSeparator() const { return delimiters[1]; }
  char repetitionSeparator() const { return delimiters[2]; }
  char subcomponentSeparator() const { return delimiters[4]; }
  // The first segment of that name and occurrence, or null.
  const Er7Segment* find(std::string_view name, int occurrence = 1) const;
  // How many segments of that name the message holds.
  int count(std::string_view name) const;
};

// Segments end in CR or LF; empty lines are skipped. The delimiters are MSH-1 and MSH-2 when the
// text starts with MSH and they are five distinct characters, else the standard |^~\&.
Er7Message ParseEr7(std::string_view er7);

// The parts of text cut at separator (one part for a text without it, none for the empty text).
std::vector<std::string_view> Cut(std::string_view text, char separator);

// An address of a value: SEG[occurrence]-field[repetition].component.subcomponent, each bracket
// and dotted part optional (0: not given).
struct Er7Path {
  std::string segment;
  int occurrence = 0;  // 0: every segment of the name
  int field = 0;
  int repetition = 0;  // 0: the first
  int component = 0;   // 0: the whole repetition
  int subcomponent = 0;
};

// The path of a text such as "PID-5.1", "OBX[2]-5" or "PID-3[2].1"; nothing for another text.
std::optional<Er7Path> ParseEr7Path(std::string_view text);

// The text of path in segment: a field's repetition, component or subcomponent ("" when the
// message does not carry it). MSH-1 and MSH-2 are never cut.
std::string ValueAt(const Er7Message& message, const Er7Segment& segment, const Er7Path& path);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MESSAGES_ER7_MESSAGE_H_
