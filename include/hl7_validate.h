// hl7::validate: does a message conform to its HL7 version and to a profile, and where not.
//
// The version's rules are the rules file beside the dictionary that the converter chooses by
// MSH-12 (hl7v2xml.rules beside hl7v2xml.dat); each file is read once per process and shared by
// every thread. Validation only reads the message. Nothing here throws: a rules file that cannot
// be read or a message that cannot be parsed is itself a finding.
#ifndef HL7XML_HL7_VALIDATE_H_
#define HL7XML_HL7_VALIDATE_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HL7XML.h"  // HL7XML_API
#include "hl7_message.h"

namespace hl7 {

enum class Severity { error, warning, information };

// "error", "warning", "information".
HL7XML_API const char* severityName(Severity severity);

struct HL7XML_API Finding {
  Severity severity = Severity::error;
  std::string path;          // "OBX[3]-11", "PID-3[2]", "NTE[2]" (a segment), "" (the message)
  std::string rule;          // "table", "required", "length", ... (see the README's list)
  std::string value;         // the value found, as written; "" where there is none
  std::string expected;      // what the rule expects ("F, C", "at most 20 characters"); may be ""
  std::string text;          // one line for a person: `value "Z" not in table 0085 (...)`
  bool fromProfile = false;  // the profile's rule, not the version's
};

struct HL7XML_API ValidationReport {
  std::string version;      // the HL7 version whose rules were applied ("2.3.1")
  std::string structure;    // the message structure checked ("ORU_R01"), "" when none was found
  std::string messageType;  // MSH-9 as written
  std::string controlId;    // MSH-10
  std::vector<Finding> findings;  // in message order

  std::size_t count(Severity severity) const;
  std::size_t errors() const { return count(Severity::error); }
  // The report as one JSON object: version, structure, messageType, controlId, errors,
  // warnings, information, findings [{severity, path, rule, value, expected, text, profile}].
  std::string toJson() const;
};

// A user's profile: per message type, fields required or forbidden, fixed and allowed values,
// patterns, tighter maximum lengths and required segments (the README shows the format).
class HL7XML_API Profile {
 public:
  Profile();
  ~Profile();
  Profile(const Profile&);
  Profile& operator=(const Profile&);

  // The profile of json (at most 1 MiB). Nothing, with *error naming the key and what is wrong
  // ("messages.ORU^R01.fields.OBX-11.allowed: expected an array of texts"), for a bad profile.
  static std::optional<Profile> parse(std::string_view json, std::string* error = nullptr);

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

struct ValidateOptions {
  // Where the dictionaries and rules files are; empty: the converter's lookup order.
  std::string dictionaryDirectory;
};

// The findings for message against its version's rules and, when given, the profile.
HL7XML_API ValidationReport validate(const Message& message, const Profile* profile = nullptr,
                                     const ValidateOptions& options = ValidateOptions());
// The same for ER7 text (framed or not); a text that is no message gives one error "parse".
HL7XML_API ValidationReport validate(std::string_view er7, const Profile* profile = nullptr,
                                     const ValidateOptions& options = ValidateOptions());

}  // namespace hl7

#endif  // HL7XML_HL7_VALIDATE_H_
