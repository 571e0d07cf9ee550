// Reading a profile strictly (an unknown key is an error that names it, so a misspelt rule is
// never silently ignored) and applying it to a message.
#include "hl7/validation_profile.h"

#include <algorithm>
#include <new>

#include "hl7/json_reader.h"

namespace hl7 {

namespace {

// Turns a JSON profile into rules and tests a message against them. Profile::parse reads the
// document and descends through readProfile, messageOf and fieldOf, where small typed readers take
// one value each; a rule they refuse is thrown as a ProfileError, which parse turns into its error
// text. checkProfile later picks the entries that apply to the message, looks for their required
// segments, and sends each field rule through checkField to checkValue for the single values.
// Patterns are compiled during parsing, so checking only reads the rules and adds to the Findings
// it is given.
constexpr std::size_t kMaxPatternLength = 256;
// 64 KiB: a value of exactly 65536 bytes is still matched, a longer one gets a warning instead.
constexpr std::size_t kMaxMatchedLength = std::size_t{64} << 10;
constexpr int kMaxProfileLength = 1 << 20;

// Carries its text straight up to Profile::parse. It does not derive from std::exception, so
// handlers for that type let it pass. key is the dotted way to the value, such as
// messages.ORU^R01.fields.OBX-11.maxLength.
class ProfileError {
 public:
  ProfileError(std::string key, std::string what) : text(std::move(key) + ": " + std::move(what)) {}
  std::string text;
};

const std::string& textOf(const JsonValue& value, const std::string& key) {
  if (value.kind != JsonValue::string) throw ProfileError(key, "expected a text");
  return value.text;
}

std::vector<std::string> textsOf(const JsonValue& value, const std::string& key) {
  if (value.kind != JsonValue::array) throw ProfileError(key, "expected an array of texts");
  std::vector<std::string> texts;
  for (const JsonValue& item : value.items) {
    if (item.kind != JsonValue::string) throw ProfileError(key, "expected an array of texts");
    texts.push_back(item.text);
  }
  return texts;
}

bool flagOf(const JsonValue& value, const std::string& key) {
  if (value.kind != JsonValue::boolean) throw ProfileError(key, "expected true or false");
  return value.flag;
}

int lengthOf(const JsonValue& value, const std::string& key) {
  // The range is tested before the conversion, since converting a floating value that int cannot
  // hold is undefined. 2.5 is refused because int(2.5) is 2.
  if (value.kind != JsonValue::number || value.numberValue < 1 ||
      value.numberValue > kMaxProfileLength || value.numberValue != int(value.numberValue)) {
    throw ProfileError(key, "expected a whole number from 1 to 1048576");
  }
  return int(value.numberValue);
}

// Returns its own argument by reference, so the loops over members walk the document itself rather
// than a copy.
const JsonValue& objectOf(const JsonValue& value, const std::string& key) {
  if (value.kind != JsonValue::object) throw ProfileError(key, "expected an object");
  return value;
}

// Compiled once here, then shared through the pointer by copies of the field rule. std::bad_alloc
// derives from std::exception, so its handler has to come first, or lack of memory would be
// reported as a bad pattern.
std::shared_ptr<const boost::regex> patternOf(const std::string& pattern, const std::string& key) {
  if (pattern.size() > kMaxPatternLength) throw ProfileError(key, "longer than 256 characters");
  try {
    return std::make_shared<const boost::regex>(pattern, boost::regex::perl);
  } catch (const std::bad_alloc&) {
    throw;  // out of memory, not a bad pattern
  } catch (const std::exception& error) {
    throw ProfileError(key, std::string("not a regular expression: ") + error.what());
  }
}

ProfileField fieldOf(const std::string& pathText, const JsonValue& rules, const std::string& key) {
  ProfileField field;
  field.key = pathText;
  std::string error;
  std::optional<Path> path = Path::parse(pathText, &error);
  // A path that parses but names no field is refused too, because checkField builds its paths from
  // the field number. The error then says "no field"; otherwise it gives the parser's reason.
  if (!path || path->field < 1)
    throw ProfileError(key, "not a path (" + (path ? std::string("no field") : error) + ")");
  field.path = *path;
  for (const auto& [name, value] : objectOf(rules, key).members) {
    const std::string at = joinedText({key, ".", name});
    if (name == "required")
      field.required = flagOf(value, at);
    else if (name == "forbidden")
      field.forbidden = flagOf(value, at);
    else if (name == "fixed") {
      field.fixed = textOf(value, at);
      // Kept apart from the text, so that an empty fixed text still counts as a rule.
      field.hasFixed = true;
    } else if (name == "allowed")
      field.allowed = textsOf(value, at);
    else if (name == "pattern") {
      field.pattern = textOf(value, at);
      field.regex = patternOf(field.pattern, at);
    } else if (name == "maxLength")
      field.maxLength = lengthOf(value, at);
    else
      throw ProfileError(at,
                         "unknown key (required, forbidden, fixed, allowed, pattern, maxLength)");
  }
  // Tested after the loop because the two keys can come in either order. A flag given as false
  // counts as not set, so required true with forbidden false is accepted.
  if (field.required && field.forbidden) throw ProfileError(key, "both required and forbidden");
  return field;
}

ProfileMessage messageOf(const std::string& type, const JsonValue& rules, const std::string& key) {
  ProfileMessage message;
  message.type = type;
  for (const auto& [name, value] : objectOf(rules, key).members) {
    const std::string at = joinedText({key, ".", name});
    if (name == "requiredSegments") {
      message.requiredSegments = textsOf(value, at);
    } else if (name == "fields") {
      for (const auto& [path, fieldRules] : objectOf(value, at).members) {
        message.fields.push_back(fieldOf(path, fieldRules, joinedText({at, ".", path})));
      }
    } else {
      throw ProfileError(at, "unknown key (requiredSegments, fields)");
    }
  }
  return message;
}

void readProfile(const JsonValue& document, Profile::Impl& profile) {
  for (const auto& [name, value] : objectOf(document, "profile").members) {
    if (name == "name") {
      profile.name = textOf(value, name);
    } else if (name == "messages") {
      for (const auto& [type, rules] : objectOf(value, name).members) {
        profile.messages.push_back(messageOf(type, rules, joinedText({name, ".", type})));
      }
    } else {
      throw ProfileError(name, "unknown key (name, messages)");
    }
  }
}

// For type ORU and event R01, the entries "*", "ORU" and "ORU^R01" all apply. checkProfile does
// not stop at the first, so their findings add up.
bool appliesTo(const ProfileMessage& rules, const std::string& type, const std::string& event) {
  return rules.type == "*" || rules.type == type || rules.type == type + "^" + event;
}

// Builds the path used to read the message, with the occurrence always written so that it names
// one segment: occurrence 2, field 5, repetition 1 and component 1 of OBX give "OBX[2]-5[1].1".
// findingPath makes the form shown in findings, which drops indexes that tell nothing.
std::string pathOf(const std::string& segment, std::size_t occurrence, int field, int repetition,
                   const Path& path) {
  std::string text = segment + "[" + std::to_string(occurrence) + "]-" + std::to_string(field);
  if (repetition > 0) text += "[" + std::to_string(repetition) + "]";
  if (path.component > 0) text += "." + std::to_string(path.component);
  if (path.subcomponent > 0) text += "." + std::to_string(path.subcomponent);
  return text;
}

// The path as a finding names it: the profile's path with the occurrence when there are several.
std::string findingPath(const ProfileField& rule, std::size_t occurrence, std::size_t occurrences,
                        int repetition, std::size_t repetitions) {
  std::string text = placePath(rule.path.segment, occurrence, occurrences, rule.path.field,
                               repetition, repetitions);
  if (rule.path.component > 0) text += "." + std::to_string(rule.path.component);
  if (rule.path.subcomponent > 0) text += "." + std::to_string(rule.path.subcomponent);
  return text;
}

// A profile's finding starts as an error; checkValue lowers one kind to a warning.
Finding profileFinding(std::string path, const char* rule, std::string value, std::string expected,
                       std::string text) {
  Finding finding;
  finding.severity = Severity::error;
  finding.path = std::move(path);
  finding.rule = rule;
  finding.value = std::move(value);
  finding.expected = std::move(expected);
  finding.text = std::move(text);
  finding.fromProfile = true;
  return finding;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "" : ", ") + text;
  return out;
}

// The checks of one value (one repetition, or the component the path names).
void checkValue(const ProfileField& rule, const std::string& value, const std::string& path,
                const Place& place, Findings& findings) {
  // An empty value passes every test here; checkField deals with absence through required. The
  // tests below do not stop at the first failure, so one value can add several findings at one
  // place.
  if (value.empty()) return;
  if (rule.hasFixed && value != rule.fixed) {
    findings.add(place, profileFinding(path, "profile-fixed", value, rule.fixed,
                                       "value \"" + value + "\" is not \"" + rule.fixed + "\""));
  }
  if (!rule.allowed.empty() &&
      std::find(rule.allowed.begin(), rule.allowed.end(), value) == rule.allowed.end()) {
    findings.add(place, profileFinding(
                            path, "profile-allowed", value, joined(rule.allowed),
                            "value \"" + value + "\" not allowed (" + joined(rule.allowed) + ")"));
  }
  // 0 means no limit, and lengthOf keeps a profile from writing 0 itself.
  if (rule.maxLength > 0 && value.size() > std::size_t(rule.maxLength)) {
    const std::string limit = std::to_string(rule.maxLength);
    findings.add(place,
                 profileFinding(path, "profile-length", value, "at most " + limit + " characters",
                                "value of " + std::to_string(value.size()) +
                                    " characters longer than " + limit));
  }
  if (rule.regex) {
    bool matched = false;
    bool tooCostly = value.size() > kMaxMatchedLength;
    try {
      // regex_match has to cover the whole value, so \d+ refuses "12a". The size test comes first,
      // so an oversized value never reaches the matcher.
      matched = !tooCostly && boost::regex_match(value, *rule.regex);
    } catch (const std::bad_alloc&) {
      throw;  // out of memory: the whole message goes unvalidated, not this value alone
    } catch (const std::exception&) {
      tooCostly = true;  // the matcher's own bound on its work
    }
    if (tooCostly) {
      Finding finding = profileFinding(path, "profile-pattern", value, rule.pattern,
                                       "pattern too costly to match this value; not checked");
      // Only a warning, as the value was not shown to break the rule.
      finding.severity = Severity::warning;
      findings.add(place, std::move(finding));
    } else if (!matched) {
      findings.add(place, profileFinding(path, "profile-pattern", value, rule.pattern,
                                         "value \"" + value + "\" does not match " + rule.pattern));
    }
  }
}

// The message's answer for a path made from a rule's, which is good and names a field: none only
// when memory ran out, which leaves the whole message unvalidated rather than the value unchecked.
template <typename T>
T answered(std::optional<T> answer) {
  if (!answer) throw std::bad_alloc();
  return *std::move(answer);
}

void checkField(const Message& message, const ProfileField& rule, const SegmentIndex& segments,
                Findings& findings) {
  const auto found = segments.find(rule.path.segment);
  // Without the segment no field is checked, not even a required one; requiredSegments is the rule
  // that reports its absence.
  if (found == segments.end()) return;
  const std::vector<std::size_t>& indices = found->second;
  for (std::size_t occurrence = 1; occurrence <= indices.size(); ++occurrence) {
    // Occurrences count from 1, and a rule whose occurrence is 0 takes them all. A rule for
    // OBX[2]-5 skips the first and third OBX.
    if (rule.path.occurrence > 0 && std::size_t(rule.path.occurrence) != occurrence) continue;
    // Repetition 0 sorts the findings about the field ahead of those about its repetitions.
    const Place place{indices[occurrence - 1], rule.path.field, 0};
    // Names neither repetition nor component, so count and raw are asked about the field, and
    // required and forbidden go by that answer.
    const std::string fieldPath = rule.path.segment + "[" + std::to_string(occurrence) + "]-" +
                                  std::to_string(rule.path.field);
    const std::size_t repetitions = answered(message.count(fieldPath));
    const std::string_view raw = answered(message.raw(fieldPath));
    const bool present = !raw.empty();
    const std::string shown =
        findingPath(rule, occurrence, indices.size(), rule.path.repetition, 0);
    if (rule.required && !present) {
      findings.add(place, profileFinding(shown, "profile-required", "", "a value",
                                         "required by the profile, empty"));
    }
    if (rule.forbidden && present) {
      findings.add(place, profileFinding(shown, "profile-forbidden", std::string(raw), "",
                                         "forbidden by the profile, present"));
    }
    for (std::size_t repetition = 1; repetition <= repetitions; ++repetition) {
      if (rule.path.repetition > 0 && std::size_t(rule.path.repetition) != repetition) continue;
      // Each repetition is read by its number even when the rule names none; the component, if
      // there is one, comes from rule.path.
      const std::string value = answered(message.get(
          pathOf(rule.path.segment, occurrence, rule.path.field, int(repetition), rule.path)));
      checkValue(rule, value,
                 findingPath(rule, occurrence, indices.size(), int(repetition), repetitions),
                 Place{place.segment, place.field, int(repetition)}, findings);
    }
  }
}

}  // namespace

// Begins with an Impl that holds no rules, so a check against a default Profile finds nothing.
// Copying a Profile copies the pointer, so copies share one Impl.
Profile::Profile() : impl_(std::make_shared<const Impl>()) {}
Profile::~Profile() = default;
Profile::Profile(const Profile&) = default;
Profile& Profile::operator=(const Profile&) = default;

std::optional<Profile> Profile::parse(std::string_view json, std::string* error) {
  try {
    JsonValue document;
    std::string reason;
    if (!readJson(json, document, &reason)) {
      if (error != nullptr) *error = "profile: not JSON (" + reason + ")";
      return std::nullopt;
    }
    // Filled while still changeable and handed over only after readProfile returns, so a failed
    // parse never yields a half-read profile.
    auto impl = std::make_shared<Impl>();
    readProfile(document, *impl);
    Profile profile;
    profile.impl_ = std::move(impl);
    return profile;
  } catch (const ProfileError& bad) {
    if (error != nullptr) *error = bad.text;
  } catch (...) {
    if (error != nullptr) *error = "profile: out of memory";
  }
  return std::nullopt;
}

void checkProfile(const Message& message, const Profile::Impl& profile, const std::string& type,
                  const std::string& event, const SegmentIndex& segments, Findings& findings) {
  // One past the last segment index, so missing segments sort after the findings placed in a
  // segment.
  std::size_t end = message.segmentCount();
  for (const ProfileMessage& rules : profile.messages) {
    if (!appliesTo(rules, type, event)) continue;
    for (const std::string& segment : rules.requiredSegments) {
      if (segments.count(segment) > 0) continue;
      findings.add(Place{end, 0, 0},
                   profileFinding(segment, "profile-segment", "", segment,
                                  "segment " + segment + " required by the profile, missing"));
    }
    for (const ProfileField& field : rules.fields) checkField(message, field, segments, findings);
  }
}

}  // namespace hl7
