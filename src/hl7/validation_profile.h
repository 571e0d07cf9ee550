// A user's validation profile, read from JSON, and its checks on one message.
#ifndef HL7XML_HL7_VALIDATION_PROFILE_H_
#define HL7XML_HL7_VALIDATION_PROFILE_H_

#include <boost/regex.hpp>
#include <memory>
#include <string>
#include <vector>

#include "hl7/validation_findings.h"
#include "hl7_validate.h"

namespace hl7 {

struct ProfileField {
  std::string key;  // the path as the profile writes it ("OBX-11")
  Path path;
  bool required = false;
  bool forbidden = false;
  bool hasFixed = false;
  std::string fixed;
  std::vector<std::string> allowed;
  std::string pattern;
  std::shared_ptr<const boost::regex> regex;
  int maxLength = 0;
};

struct ProfileMessage {
  std::string type;  // "ORU^R01", "ORU" (every event) or "*" (every message)
  std::vector<std::string> requiredSegments;
  std::vector<ProfileField> fields;
};

}  // namespace hl7

struct hl7::Profile::Impl {
  std::string name;
  std::vector<ProfileMessage> messages;
};

namespace hl7 {

// The profile's findings for message, whose MSH-9 gives type and event.
void checkProfile(const Message& message, const Profile::Impl& profile, const std::string& type,
                  const std::string& event, const SegmentIndex& segments, Findings& findings);

}  // namespace hl7

#endif  // HL7XML_HL7_VALIDATION_PROFILE_H_
