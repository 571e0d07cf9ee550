// The names and data types of a message's fields and components, from the dictionary of its
// HL7 version and the names file beside it.
#ifndef HL7XML_CLI_MESSAGES_FIELD_NAMES_H_
#define HL7XML_CLI_MESSAGES_FIELD_NAMES_H_

#include <map>
#include <string>

namespace hl7xml_cli {

class FieldNames {
 public:
  // The dictionary that a conversion of er7 would use (from directory, or the library's lookup
  // when it is empty) and its names file. Without them every name and type is empty, and
  // problem() says why.
  FieldNames(const std::string& er7, const std::string& directory);

  // "Patient Name" for "PID.5", "Family Name" for "XPN.1"; empty when not defined.
  std::string name(const std::string& entry) const;
  // The data type of a field or component entry: "XPN" for "PID.5"; empty when not defined.
  std::string type(const std::string& entry) const;
  // True when the dictionary defines the data type ("XPN").
  bool definesType(const std::string& type) const;
  const std::string& version() const { return version_; }
  const std::string& problem() const { return problem_; }

 private:
  std::map<std::string, std::string> names_;
  std::map<std::string, std::string> models_;
  std::string version_;
  std::string problem_;
};

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MESSAGES_FIELD_NAMES_H_
