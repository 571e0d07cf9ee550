// hl7::validate: the message's segments placed in its structure, each field checked against its
// version's rules, then the profile's checks; findings gathered with their places and put in
// message order.
#include "hl7_validate.h"

#include <algorithm>
#include <filesystem>

#include "hl7/dictionary_lookup.h"
#include "hl7/field_formats.h"
#include "hl7/framing.h"
#include "hl7/structure_match.h"
#include "hl7/validation_findings.h"
#include "hl7/validation_profile.h"
#include "hl7/validation_rules.h"

namespace hl7 {

namespace {

Finding makeFinding(Severity severity, std::string path, const char* rule, std::string value,
                    std::string expected, std::string text) {
  Finding finding;
  finding.severity = severity;
  finding.path = std::move(path);
  finding.rule = rule;
  finding.value = std::move(value);
  finding.expected = std::move(expected);
  finding.text = std::move(text);
  return finding;
}

std::string rulesFileOf(const DictionaryChoice& choice) {
  std::string file = choice.file;
  const std::size_t dot = file.rfind(".dat");
  if (dot != std::string::npos) file.replace(dot, 4, ".rules");
  return file;
}

// The rules file beside the dictionary that the converter chooses for the message's MSH-12; when
// the directory found holds dictionaries only (a host's own copy of hl7v2xml.dat), the one
// beside the dictionary of the installed data directory.
std::string rulesFileFor(const Message& message, const ValidateOptions& options,
                         std::string& version) {
  const std::string messageVersionText = messageVersion(message.encode());
  const std::filesystem::path directory = options.dictionaryDirectory.empty()
                                              ? findDictionaryDirectory()
                                              : std::filesystem::path(options.dictionaryDirectory);
  DictionaryChoice choice = chooseDictionary(directory, messageVersionText);
  std::error_code error;
  if (options.dictionaryDirectory.empty() && !std::filesystem::exists(rulesFileOf(choice), error)) {
    const std::filesystem::path installed = installedDataDirectory();
    if (!installed.empty()) choice = chooseDictionary(installed, messageVersionText);
  }
  version = choice.version;
  return rulesFileOf(choice);
}

// Cuts text at separator, each piece a view into text.
void split(std::string_view text, char separator, std::vector<std::string_view>& pieces) {
  pieces.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return;
    start = at + 1;
  }
}

std::string_view component(std::string_view repetition, char separator, int number) {
  std::size_t start = 0;
  for (int i = 1; i < number; ++i) {
    start = repetition.find(separator, start);
    if (start == std::string_view::npos) return std::string_view();
    ++start;
  }
  const std::size_t end = repetition.find(separator, start);
  return repetition.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

class Validation {
 public:
  Validation(const Message& message, const ValidationRules& rules, Findings& findings)
      : message_(message), rules_(rules), findings_(findings) {
    const std::string delimiters = message.delimiters();
    component_ = delimiters.size() > 1 ? delimiters[1] : '^';
    repetition_ = delimiters.size() > 2 ? delimiters[2] : '~';
    escape_ = delimiters.size() > 3 ? delimiters[3] : '\\';
    for (std::size_t i = 0; i < message.segmentCount(); ++i) {
      const std::string name(message.segmentName(i));
      occurrence_.push_back(segments_[name].size() + 1);
      segments_[name].push_back(i);
    }
  }

  const SegmentIndex& segments() const { return segments_; }

  void checkStructure(const StructureNode& structure, const std::string& structureName) {
    StructureMatch match(structure);
    std::vector<std::string> missing;
    std::string previous;
    for (std::size_t i = 0; i < message_.segmentCount(); ++i) {
      const std::string name(message_.segmentName(i));
      if (isSiteDefined(name) || rules_.segment(name) == nullptr) continue;
      missing.clear();
      // A segment that, right after one of its name, has no place or only past a missing
      // required segment repeats; any other may follow a missing required segment.
      const bool fits = match.place(name, false, false, &missing);
      const bool repeated = name == previous && (!fits || !missing.empty());
      missing.clear();
      if (!repeated && (match.place(name, false, true, &missing) || match.place(name, true, true, &missing))) {
        reportMissing(missing, i, structureName);
      } else {
        findings_.add(Place{i, 0, 0},
                      makeFinding(Severity::error, segmentPath(i), repeated ? "segment-repetition" : "segment-order",
                                  name, "",
                                  repeated ? "segment " + name + " repeats where " + structureName + " allows one"
                                           : "segment " + name + " not allowed here in " + structureName));
      }
      previous = name;
    }
    missing.clear();
    match.finish(&missing);
    reportMissing(missing, message_.segmentCount(), structureName);
  }

  void checkSegments() {
    for (std::size_t i = 0; i < message_.segmentCount(); ++i) {
      const std::string name(message_.segmentName(i));
      const std::vector<FieldRule>* fields = rules_.segment(name);
      if (isSiteDefined(name)) {
        findings_.add(Place{i, 0, 0}, makeFinding(Severity::information, segmentPath(i), "segment-z", name, "",
                                                  "Z-segment " + name + " (site-defined), not checked"));
      } else if (fields == nullptr) {
        findings_.add(Place{i, 0, 0},
                      makeFinding(Severity::information, segmentPath(i), "segment-unknown", name, "",
                                  "segment " + name + " not defined in v" + rules_.version() + ", not checked"));
      } else {
        checkFields(i, name, *fields);
      }
    }
  }

 private:
  static bool isSiteDefined(const std::string& name) { return !name.empty() && name[0] == 'Z'; }

  std::string segmentPath(std::size_t index) const {
    const std::string name(message_.segmentName(index));
    return placePath(name, occurrence_[index], segments_.at(name).size(), 0, 0, 0);
  }

  void reportMissing(const std::vector<std::string>& missing, std::size_t index,
                     const std::string& structureName) {
    for (const std::string& name : missing) {
      findings_.add(Place{index, 0, 0},
                    makeFinding(Severity::error, name, "segment-required", "", name,
                                "required segment " + name + " of " + structureName + " missing"));
    }
  }

  void checkFields(std::size_t index, const std::string& name, const std::vector<FieldRule>& fields) {
    const std::string prefix = name + "[" + std::to_string(occurrence_[index]) + "]-";
    std::string path;
    std::string valueType;  // OBX-2, which types OBX-5
    for (std::size_t f = 1; f <= fields.size() + 1; ++f) {
      path.assign(prefix).append(std::to_string(f));
      const std::string_view raw = message_.raw(path).value_or(std::string_view());
      if (f > fields.size()) {
        if (!raw.empty()) {
          report(index, int(f), 0, Severity::information, "field-beyond", raw, "",
                 "field beyond the v" + rules_.version() + " definition of " + name);
        }
        break;
      }
      const FieldRule& rule = fields[f - 1];
      if (name == "OBX" && f == 2) valueType = std::string(component(raw, component_, 1));
      checkField(index, int(f), rule, raw, name == "OBX" && f == 5 ? valueType : rule.type);
    }
  }

  void checkField(std::size_t index, int field, const FieldRule& rule, std::string_view raw,
                  const std::string& type) {
    if (!rule.defined) return;
    if (raw.empty()) {
      if (rule.optionality == 'R') {
        report(index, field, 0, Severity::error, "field-required", raw, "a value", "required field empty");
      }
      return;
    }
    if (rule.optionality == 'B' || rule.optionality == 'W') {
      report(index, field, 0, Severity::information, "field-withdrawn", raw, "",
             "field kept for backward compatibility only in v" + rules_.version());
    } else if (rule.optionality == 'X') {
      report(index, field, 0, Severity::warning, "field-unsupported", raw, "", "field not supported in v" + rules_.version());
    }
    const bool delimiterField = field <= 2 && message_.segmentName(index) == "MSH";
    if (delimiterField) {
      pieces_.assign(1, raw);
    } else {
      split(raw, repetition_, pieces_);
    }
    if (rule.maxRepetitions > 0 && pieces_.size() > std::size_t(rule.maxRepetitions)) {
      const std::string limit = rule.maxRepetitions == 1 ? std::string("once") : "at most " + std::to_string(rule.maxRepetitions) + " times";
      report(index, field, 0, Severity::error, "field-repetition", raw, limit,
             "field repeats " + std::to_string(pieces_.size()) + " times, may occur " + limit);
    }
    for (std::size_t r = 0; r < pieces_.size(); ++r) {
      const std::string_view value = pieces_[r];
      const int repetition = pieces_.size() > 1 ? int(r + 1) : 0;
      if (value.empty() || value == "\"\"") continue;
      checkLength(index, field, repetition, rule, value);
      if (!delimiterField) {
        checkFormat(index, field, repetition, type, value);
        checkTables(index, field, repetition, rule, type, value);
      }
    }
  }

  void checkLength(std::size_t index, int field, int repetition, const FieldRule& rule,
                   std::string_view value) {
    if (rule.maxLength <= 0) return;
    const std::size_t length = unescapedLength(value, escape_);
    if (length <= std::size_t(rule.maxLength)) return;
    const std::string limit = std::to_string(rule.maxLength);
    report(index, field, repetition, Severity::error, "field-length", value, "at most " + limit + " characters",
           "value of " + std::to_string(length) + " characters longer than " + limit);
  }

  void checkFormat(std::size_t index, int field, int repetition, const std::string& type,
                   std::string_view value) {
    // A time stamp's first component is the date and time; ID and IS are single codes.
    const bool stamp = type == "TS";
    const std::string_view checked = stamp ? component(value, component_, 1) : value;
    const char* problem = formatProblem(stamp ? "DTM" : type, checked, component_);
    if (problem == nullptr) return;
    report(index, field, repetition, Severity::error, "field-format", checked, formatExpectation(stamp ? "DTM" : type),
           "value \"" + std::string(checked) + "\" " + problem);
  }

  void checkTables(std::size_t index, int field, int repetition, const FieldRule& rule,
                   const std::string& type, std::string_view value) {
    if (!rule.table.empty()) checkTable(index, field, repetition, rule.table, component(value, component_, 1), 0);
    for (const auto& [number, table] : rules_.componentTables(type)) {
      checkTable(index, field, repetition, table, component(value, component_, number), number);
    }
  }

  void checkTable(std::size_t index, int field, int repetition, const std::string& number,
                  std::string_view code, int componentNumber) {
    const TableRule* table = rules_.table(number);
    if (table == nullptr || code.empty() || code == "\"\"") return;
    // A version newer than every rules file is checked with the newest: its MSH-12 is reported
    // once, as information, not as a value outside that version's table.
    if (number == "0104" && code != rules_.version() && message_.segmentName(index) == "MSH") {
      findings_.add(Place{index, field, repetition},
                    makeFinding(Severity::information, fieldPath(index, field, repetition) + ".1", "version-rules",
                                std::string(code), rules_.version(),
                                "no rules for v" + std::string(code) + "; checked against v" + rules_.version()));
      return;
    }
    if (table->values.count(std::string(code)) > 0) return;
    const bool user = table->kind == "User";
    Finding finding = makeFinding(user ? Severity::warning : Severity::error, "", "field-table", std::string(code),
                                  "table " + number, "value \"" + std::string(code) + "\" not in " +
                                      (user ? "user-defined " : "") + "table " + number + " (" + table->name + ")");
    finding.path = fieldPath(index, field, repetition);
    if (componentNumber > 0) finding.path += "." + std::to_string(componentNumber);
    findings_.add(Place{index, field, repetition}, std::move(finding));
  }

  std::string fieldPath(std::size_t index, int field, int repetition) const {
    const std::string name(message_.segmentName(index));
    return placePath(name, occurrence_[index], segments_.at(name).size(), field, repetition, repetition > 0 ? 2 : 1);
  }

  void report(std::size_t index, int field, int repetition, Severity severity, const char* rule,
              std::string_view value, std::string expected, std::string text) {
    findings_.add(Place{index, field, repetition},
                  makeFinding(severity, fieldPath(index, field, repetition), rule, std::string(value),
                              std::move(expected), std::move(text)));
  }

  const Message& message_;
  const ValidationRules& rules_;
  Findings& findings_;
  SegmentIndex segments_;
  std::vector<std::size_t> occurrence_;  // per segment: its number among those of its name
  std::vector<std::string_view> pieces_;
  char component_ = '^';
  char repetition_ = '~';
  char escape_ = '\\';
};

void validateInto(const Message& message, const Profile* profile, const ValidateOptions& options,
                  ValidationReport& report, Findings& findings) {
  report.messageType = std::string(message.raw("MSH-9").value_or(std::string_view()));
  report.controlId = message.get("MSH-10").value_or(std::string());
  const std::string type = message.get("MSH-9.1").value_or(std::string());
  const std::string event = message.get("MSH-9.2").value_or(std::string());
  std::string error;
  const std::string file = rulesFileFor(message, options, report.version);
  const std::shared_ptr<const ValidationRules> rules = loadedRules(file, &error);
  if (!rules) {
    findings.add(Place{}, makeFinding(Severity::error, "", "rules-missing", "", file, error));
  } else {
    Validation validation(message, *rules, findings);
    const std::string structureField = message.get("MSH-9.3").value_or(std::string());
    const StructureNode* structure = rules->structure(type + "_" + event, &report.structure);
    if (structure == nullptr && !structureField.empty()) structure = rules->structure(structureField, &report.structure);
    if (structure == nullptr) {
      findings.add(Place{}, makeFinding(Severity::warning, "MSH-9", "structure-unknown", report.messageType, "",
                                        "no message structure for " + report.messageType + " in v" +
                                            rules->version() + "; segment order not checked"));
    } else {
      validation.checkStructure(*structure, report.structure);
    }
    validation.checkSegments();
    if (profile != nullptr) {
      checkProfile(message, profile->impl(), type, event, validation.segments(), findings);
    }
    return;
  }
  if (profile != nullptr) {
    Validation none(message, ValidationRules(), findings);
    checkProfile(message, profile->impl(), type, event, none.segments(), findings);
  }
}

}  // namespace

const char* severityName(Severity severity) {
  switch (severity) {
    case Severity::error: return "error";
    case Severity::warning: return "warning";
    default: return "information";
  }
}

std::size_t ValidationReport::count(Severity severity) const {
  return std::size_t(std::count_if(findings.begin(), findings.end(),
                                   [severity](const Finding& f) { return f.severity == severity; }));
}

ValidationReport validate(const Message& message, const Profile* profile,
                          const ValidateOptions& options) {
  ValidationReport report;
  try {
    Findings findings;
    validateInto(message, profile, options, report, findings);
    report.findings = findings.inOrder();
  } catch (...) {
    report.findings.assign(1, makeFinding(Severity::error, "", "internal", "", "",
                                          "out of memory; the message was not validated"));
  }
  return report;
}

ValidationReport validate(std::string_view er7, const Profile* profile,
                          const ValidateOptions& options) {
  try {
    std::string error;
    std::optional<Message> message = Message::parse(er7, &error);
    if (message) return validate(*message, profile, options);
    ValidationReport report;
    report.findings.push_back(makeFinding(Severity::error, "", "parse", "", "an ER7 message beginning with MSH",
                                          "not an HL7 message: " + error));
    return report;
  } catch (...) {
    ValidationReport report;
    report.findings.push_back(makeFinding(Severity::error, "", "internal", "", "",
                                          "out of memory; the message was not validated"));
    return report;
  }
}

}  // namespace hl7
