// hl7::validate: the message's segments placed in its structure, each field checked against its
// version's rules, then the profile's checks; findings gathered with their places and put in
// message order.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "hl7/dictionary_lookup.h"
#include "hl7/field_formats.h"
#include "hl7/message.h"
#include "hl7/structure_match.h"
#include "hl7/validation_findings.h"
#include "hl7/validation_profile.h"
#include "hl7/validation_rules.h"
#include "hl7_validate.h"

namespace hl7 {

namespace {

// Validates one HL7 message and returns a ValidationReport. Both validate overloads end in
// validateInto, which reads type, event and version from MSH, obtains the rules through
// chosenRules and builds a Validation over the indexed message. The Validation constructor groups
// the segments by name first, because the structure, field and profile checks all use that index.
// checkStructure walks the segment order, checkSegments goes down through fields, repetitions and
// components, and checkProfile runs last. The checks write to one shared Findings, each finding
// with its Place, and validate copies them into the report only once all have run.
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

// Swaps the last ".dat" in the path for ".rules", so "hl7v2xml.dat" becomes "hl7v2xml.rules" in
// the same directory. A path without ".dat" is returned unchanged.
std::string rulesFileOf(const DictionaryChoice& choice) {
  std::string file = choice.file;
  const std::size_t dot = file.rfind(".dat");
  if (dot != std::string::npos) file.replace(dot, 4, ".rules");
  return file;
}

// The rules file beside the dictionary that the converter chooses for the message's MSH-12; when
// the directory found holds dictionaries only (a host's own copy of hl7v2xml.dat), the one
// beside the dictionary of the installed data directory.
std::string rulesFileFor(const std::string& messageVersion, const ValidateOptions& options,
                         std::string& version) {
  // A directory given in the options is used as it stands: the search here and the fallback to the
  // installed directory below apply only when it is empty.
  const std::filesystem::path directory = options.dictionaryDirectory.empty()
                                              ? findDictionaryDirectory()
                                              : std::filesystem::path(options.dictionaryDirectory);
  DictionaryChoice choice = chooseDictionary(directory, messageVersion);
  std::error_code error;
  // The tests run from cheap to dear: rules already loaded spare the file system call. The
  // error_code form of exists yields false on a failed status call instead of throwing.
  if (options.dictionaryDirectory.empty() && !rulesLoaded(rulesFileOf(choice)) &&
      !std::filesystem::exists(rulesFileOf(choice), error)) {
    const std::filesystem::path installed = installedDataDirectory();
    // Without an installed directory the first choice stays, so the caller still has a file name
    // to put in its finding.
    if (!installed.empty()) choice = chooseDictionary(installed, messageVersion);
  }
  // Taken only after the fallback, so that the version belongs to the dictionary whose rules file
  // is returned.
  version = choice.version;
  return rulesFileOf(choice);
}

// What chosenRules remembers and hands out by value. Copies share the rules through the
// shared_ptr, so a caller keeps them alive for as long as it holds its copy.
struct ChosenRules {
  std::string file;
  std::string version;
  std::shared_ptr<const ValidationRules> rules;  // null when the file could not be read
};

// The rules of the file rulesFileFor chooses, remembered per MSH-12, directory asked for and
// $HL7XML_DICTIONARY_DIR once read: the lookup's status calls are made once for each, not per
// message (a later change of the current directory does not change the rules chosen). A file
// that could not be read is looked for again on the next call.
ChosenRules chosenRules(const std::string& messageVersion, const ValidateOptions& options,
                        std::string* error) {
  static std::mutex mutex;
  static std::map<std::string, ChosenRules> chosen;
  const char* named = std::getenv(kDictionaryDirectoryVariable);
  // The line feeds keep the three parts apart: version 2.5 with neither directory set gives
  // "2.5\n\n". An unset variable and an empty one give the same key.
  const std::string key =
      messageVersion + '\n' + options.dictionaryDirectory + '\n' + (named != nullptr ? named : "");
  {
    // The lock covers only the look-up and the copy of the entry, not the file work below. Two
    // threads may therefore load for the same key at once; emplace then keeps the entry that came
    // first.
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = chosen.find(key);
    if (found != chosen.end()) return found->second;
  }
  ChosenRules choice;
  choice.file = rulesFileFor(messageVersion, options, choice.version);
  choice.rules = loadedRules(choice.file, error);
  if (choice.rules) {
    const std::lock_guard<std::mutex> lock(mutex);
    // MSH-12 comes from the message, so the number of different keys has no natural bound. Once
    // 256 are held, further ones are still answered but chosen anew on every call.
    if (chosen.size() < 256) chosen.emplace(key, choice);
  }
  return choice;
}

// The first c in text from from on; a plain loop, as most values are a few bytes long and a call
// of memchr would cost more than the search.
std::size_t findChar(std::string_view text, char c, std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

// Cuts text at separator, each piece a view into text.
void split(std::string_view text, char separator, std::vector<std::string_view>& pieces) {
  // There is at least one piece, even for empty text, and empty pieces are kept: "a~~b" gives "a",
  // "" and "b", and "a~" gives "a" and "". The caller's vector is reused, so its earlier views are
  // gone after this call.
  pieces.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = findChar(text, separator, start);
    pieces.push_back(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return;
    start = at + 1;
  }
}

// Returns the component of that number, counted from 1, or an empty view when there are fewer. For
// number 2 of "ADT^A01^ADT_A01", start moves from 0 to 4 and the next separator is at 7, which
// yields "A01".
std::string_view component(std::string_view repetition, char separator, int number) {
  std::size_t start = 0;
  for (int i = 1; i < number; ++i) {
    start = findChar(repetition, separator, start);
    if (start == std::string_view::npos) return std::string_view();
    ++start;
  }
  const std::size_t end = findChar(repetition, separator, start);
  return repetition.substr(start,
                           end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The checks walk the segments and fields the model indexed when it was built: no field is cut
// again or looked up by a path.
class Validation {
 public:
  // Fills the per-segment vectors in step, so that one index serves them all and
  // message_.segments. For PID, OBX, OBX, NTE, OBX the occurrences are 1, 1, 2, 1, 3, and the
  // three OBX entries of named_ point to the same list. Message, rules and findings are held by
  // reference and must outlive the object.
  Validation(const MessageData& message, const ValidationRules& rules, Findings& findings)
      : message_(message), delimiters_(message.delimiters), rules_(rules), findings_(findings) {
    const std::size_t count = message.segments.size();
    // Segments of one name often follow each other (OBX, NTE): their look-ups are made once.
    std::string_view last;
    std::vector<std::size_t>* indices = nullptr;
    const std::vector<FieldRule>* fields = nullptr;
    occurrence_.reserve(count);
    fieldRules_.reserve(count);
    names_.reserve(count);
    // Must be complete before the loop below, which reads the names through name(i).
    for (const SegmentSpan& segment : message.segments) names_.push_back(message.nameOf(segment));
    for (std::size_t i = 0; i < count; ++i) {
      if (indices == nullptr || name(i) != last) {
        last = name(i);
        indices = &segments_[std::string(last)];
        fields = rules_.segment(last);
      }
      // Taken before the segment's own index is appended, hence the added 1. The list's final
      // size, the total used in paths, is known only after this loop.
      occurrence_.push_back(indices->size() + 1);
      indices->push_back(i);
      fieldRules_.push_back(fields);
      named_.push_back(indices);
    }
  }

  // The profile checks reuse this index. It is a reference into this object and ends with it.
  const SegmentIndex& segments() const { return segments_; }

  // Places the segments one after another in the structure and reports those that do not fit and
  // the required ones passed over. A segment that does not fit leaves the walk where it was, so
  // the next one is tried from the same point.
  void checkStructure(const StructureNode& structure, const std::string& structureName) {
    StructureMatch match(structure);
    std::vector<std::string> missing;
    std::string_view previous;
    for (std::size_t i = 0; i < occurrence_.size(); ++i) {
      // Site-defined and undefined segments take no part in the walk and leave previous as it is:
      // in OBX, ZXX, OBX the second OBX still counts as following one of its own name.
      if (fieldRules_[i] == nullptr || isSiteDefined(this->name(i))) continue;
      const std::string name(this->name(i));
      missing.clear();
      // A segment that, right after one of its name, has no place or only past a missing
      // required segment repeats; any other may follow a missing required segment.
      bool repeated = false;
      if (name == previous) {
        // A trial with commit false, so the walk does not move. What it put in missing is cleared
        // afterwards, because the real placement below would add the same names again.
        repeated = !match.place(name, false, false, &missing) || !missing.empty();
        missing.clear();
      }
      // The strict placement goes first, and the lenient one, which may also skip the required
      // first segment of a group, only if that fails. A failed attempt changes neither the walk
      // nor missing, so the second starts clean.
      if (!repeated &&
          (match.place(name, false, true, &missing) || match.place(name, true, true, &missing))) {
        // The missing segments get the place of the segment that was put after them, the point
        // where they were expected.
        reportMissing(missing, i, structureName);
      } else {
        findings_.add(Place{i, 0, 0},
                      makeFinding(Severity::error, segmentPath(i),
                                  repeated ? "segment-repetition" : "segment-order", name, "",
                                  repeated ? joinedText({"segment ", name, " repeats where ",
                                                         structureName, " allows one"})
                                           : joinedText({"segment ", name, " not allowed here in ",
                                                         structureName})));
      }
      // Set for a rejected segment too: of three PID in a row where the structure allows one, the
      // second and the third are each reported as a repetition.
      previous = this->name(i);
    }
    missing.clear();
    // Segments still required at the end get the index one past the last segment as their place.
    match.finish(&missing);
    reportMissing(missing, occurrence_.size(), structureName);
  }

  // Runs apart from the structure walk, so the fields of a segment reported as out of order are
  // checked as well.
  void checkSegments() {
    for (std::size_t i = 0; i < occurrence_.size(); ++i) checkSegment(i);
  }

 private:
  static bool isSiteDefined(std::string_view name) { return !name.empty() && name[0] == 'Z'; }

  std::string_view name(std::size_t index) const { return names_[index]; }

  // The Z test comes first, so a site-defined segment is never checked even if the rules define
  // one of its name. The other two cases turn on whether the constructor found field rules.
  void checkSegment(std::size_t i) {
    const std::string_view segment = name(i);
    if (isSiteDefined(segment)) {
      findings_.add(
          Place{i, 0, 0},
          makeFinding(Severity::information, segmentPath(i), "segment-z", std::string(segment), "",
                      "Z-segment " + std::string(segment) + " (site-defined), not checked"));
    } else if (fieldRules_[i] == nullptr) {
      findings_.add(Place{i, 0, 0},
                    makeFinding(Severity::information, segmentPath(i), "segment-unknown",
                                std::string(segment), "",
                                "segment " + std::string(segment) + " not defined in v" +
                                    rules_.version() + ", not checked"));
    } else {
      checkFields(i, *fieldRules_[i]);
    }
  }

  // Passes both the segment's number among those of its name and their total, as 3 and 5 for the
  // third OBX of five. The zeros mean that no field is named.
  std::string segmentPath(std::size_t index) const {
    return placePath(std::string(name(index)), occurrence_[index], named_[index]->size(), 0, 0, 0);
  }

  // The path is the bare segment name, since a segment that is absent has no occurrence number.
  // index only fixes where the finding stands among the others.
  void reportMissing(const std::vector<std::string>& missing, std::size_t index,
                     const std::string& structureName) {
    for (const std::string& segment : missing) {
      findings_.add(Place{index, 0, 0},
                    makeFinding(Severity::error, segment, "segment-required", "", segment,
                                joinedText({"required segment ", segment, " of ", structureName,
                                            " missing"})));
    }
  }

  // The segment's fields as the model indexed them: fields[first] is the name, then each field
  // by its number (MSH-1, the separator itself, included).
  void checkFields(std::size_t index, const std::vector<FieldRule>& fields) {
    const SegmentSpan& segment = message_.segments[index];
    const bool observation = name(index) == "OBX";
    // checkField and checkTable read header_ to treat MSH differently, so it must be set before
    // the first field is checked.
    header_ = name(index) == "MSH";
    Format valueFormat = Format::none;  // OBX-2's type, that of OBX-5
    int last = 0;
    for (std::uint32_t f = 1; f < segment.count; ++f) {
      const std::string_view raw = message_.of(message_.fields[segment.first + f]);
      last = int(f);
      // Only the first non-empty field past the definition is reported. After the break last is
      // greater than fields.size(), so the loop for required fields below does not run.
      if (f > fields.size()) {
        if (raw.empty()) continue;
        report(
            index, last, 0, Severity::information, "field-beyond", raw, "",
            "field beyond the v" + rules_.version() + " definition of " + std::string(name(index)));
        break;
      }
      const FieldRule& rule = fields[f - 1];
      // Fields are visited in ascending order, so the type from OBX-2 is known by the time OBX-5
      // is checked with it in place of the rule's own format.
      if (observation && f == 2) valueFormat = formatOf(component(raw, delimiters_.component, 1));
      checkField(index, last, rule, raw, observation && f == 5 ? valueFormat : rule.format);
    }
    // Covers the fields a short segment leaves off: with 5 fields sent and 8 defined, fields 6 to
    // 8 are looked at. Fields sent but empty are reported by checkField, so none is reported
    // twice.
    for (std::size_t f = std::size_t(last) + 1; f <= fields.size(); ++f) {
      if (fields[f - 1].defined && fields[f - 1].optionality == 'R') {
        report(index, int(f), 0, Severity::error, "field-required", "", "a value",
               "required field empty");
      }
    }
  }

  // Checks what concerns the field as a whole, then hands each repetition to checkValue. An empty
  // field can only fail for being required; one holding HL7's null is not empty and so satisfies
  // the requirement.
  void checkField(std::size_t index, int field, const FieldRule& rule, std::string_view raw,
                  Format format) {
    if (!rule.defined) return;
    if (raw.empty()) {
      if (rule.optionality == 'R') {
        report(index, field, 0, Severity::error, "field-required", raw, "a value",
               "required field empty");
      }
      return;
    }
    // These findings do not end the check: the value of a withdrawn or unsupported field still
    // goes through the length, format and table checks.
    if (rule.optionality == 'B' || rule.optionality == 'W') {
      report(index, field, 0, Severity::information, "field-withdrawn", raw, "",
             "field kept for backward compatibility only in v" + rules_.version());
    } else if (rule.optionality == 'X') {
      report(index, field, 0, Severity::warning, "field-unsupported", raw, "",
             "field not supported in v" + rules_.version());
    }
    // MSH-1 and MSH-2 hold the delimiters themselves. Split like other fields, the usual MSH-2
    // would be cut at its own repetition separator.
    const bool delimiterField = field <= 2 && header_;
    if (delimiterField || findChar(raw, delimiters_.repetition) == std::string_view::npos) {
      checkValue(index, field, 0, rule, raw, format, delimiterField);
      return;
    }
    // pieces_ is a member only to keep its room from field to field. Nothing called in the loop
    // below may split into it again, as that loop is still reading it.
    split(raw, delimiters_.repetition, pieces_);
    // A limit of 0 or less means none. Empty repetitions count: "a~~b~c" has 4 pieces and exceeds
    // a limit of 3. The pieces are still checked one by one after this finding.
    if (rule.maxRepetitions > 0 && pieces_.size() > std::size_t(rule.maxRepetitions)) {
      const std::string limit = rule.maxRepetitions == 1
                                    ? std::string("once")
                                    : "at most " + std::to_string(rule.maxRepetitions) + " times";
      report(index, field, 0, Severity::error, "field-repetition", raw, limit,
             "field repeats " + std::to_string(pieces_.size()) + " times, may occur " + limit);
    }
    for (std::size_t r = 0; r < pieces_.size(); ++r) {
      checkValue(index, field, int(r + 1), rule, pieces_[r], format, false);
    }
  }

  // One repetition (0: the field does not repeat).
  void checkValue(std::size_t index, int field, int repetition, const FieldRule& rule,
                  std::string_view value, Format format, bool delimiterField) {
    if (value.empty() || isNull(value)) return;
    checkLength(index, field, repetition, rule, value);
    // The delimiter fields are checked for length only; their characters are neither a formatted
    // value nor a table code.
    if (delimiterField) return;
    checkFormat(index, field, repetition, format, value);
    checkTables(index, field, repetition, rule, value);
  }

  // HL7's null, "": the value is to be deleted.
  static bool isNull(std::string_view value) {
    return value.size() == 2 && value[0] == '"' && value[1] == '"';
  }

  void checkLength(std::size_t index, int field, int repetition, const FieldRule& rule,
                   std::string_view value) {
    // The size in bytes is a cheap first test, as resolving escape sequences does not lengthen a
    // value for this count. With a limit of 20, a value of 20 bytes passes at once, and only a
    // longer one is measured by unescapedLength.
    if (rule.maxLength <= 0 || value.size() <= std::size_t(rule.maxLength)) return;
    const std::size_t length = unescapedLength(value, delimiters_.escape);
    if (length <= std::size_t(rule.maxLength)) return;
    const std::string limit = std::to_string(rule.maxLength);
    report(index, field, repetition, Severity::error, "field-length", value,
           "at most " + limit + " characters",
           "value of " + std::to_string(length) + " characters longer than " + limit);
  }

  void checkFormat(std::size_t index, int field, int repetition, Format format,
                   std::string_view value) {
    if (format == Format::none) return;
    // Of a time stamp only the first component is tested and quoted in the finding; for other
    // formats it is the whole repetition.
    const std::string_view checked =
        format == Format::timeStamp ? component(value, delimiters_.component, 1) : value;
    const char* problem = formatProblem(format, checked, delimiters_.component);
    if (problem == nullptr) return;
    report(index, field, repetition, Severity::error, "field-format", checked,
           formatExpectation(format), "value \"" + std::string(checked) + "\" " + problem);
  }

  // The field's own table is checked against component 1 but passed as number 0, so the path names
  // the field alone; a component table adds its number. A component that was not sent comes back
  // empty, and checkTable lets it pass.
  void checkTables(std::size_t index, int field, int repetition, const FieldRule& rule,
                   std::string_view value) {
    const char separator = delimiters_.component;
    if (rule.tableRule != nullptr)
      checkTable(index, field, repetition, *rule.tableRule, component(value, separator, 1), 0);
    for (const auto& [number, table] : rule.componentTables) {
      checkTable(index, field, repetition, *table, component(value, separator, number), number);
    }
  }

  void checkTable(std::size_t index, int field, int repetition, const TableRule& table,
                  std::string_view code, int componentNumber) {
    // Empty codes and HL7's null are no codes to look up. Stopping here also avoids building the
    // path for the common case of a code found in its table.
    if (code.empty() || isNull(code) || table.contains(code)) return;
    std::string path = fieldPath(index, field, repetition);
    if (componentNumber > 0) path += "." + std::to_string(componentNumber);
    // A version newer than every rules file is checked with the newest: its MSH-12 is reported
    // once, as information, not as a value outside that version's table.
    if (table.number == "0104" && header_) {
      findings_.add(
          Place{index, field, repetition},
          makeFinding(
              Severity::information, path, "version-rules", std::string(code), rules_.version(),
              "no rules for v" + std::string(code) + "; checked against v" + rules_.version()));
      return;
    }
    // A code outside a user-defined table is only a warning, as sites may extend such tables; for
    // any other kind of table it is an error.
    const bool user = table.kind == "User";
    findings_.add(
        Place{index, field, repetition},
        makeFinding(user ? Severity::warning : Severity::error, std::move(path), "field-table",
                    std::string(code), "table " + table.number,
                    "value \"" + std::string(code) + "\" not in " + (user ? "user-defined " : "") +
                        "table " + table.number + " (" + table.name + ")"));
  }

  // A split field has at least two pieces, so a repetition above 0 is passed with a total of 2,
  // whatever the real number is; repetition 0 goes with a total of 1.
  std::string fieldPath(std::size_t index, int field, int repetition) const {
    return placePath(std::string(name(index)), occurrence_[index], named_[index]->size(), field,
                     repetition, repetition > 0 ? 2 : 1);
  }

  // Shared end of the field checks, giving the finding's Place and its path the same segment,
  // field and repetition. The value is copied into a string, so the finding does not depend on the
  // message's text.
  void report(std::size_t index, int field, int repetition, Severity severity, const char* rule,
              std::string_view value, std::string expected, std::string text) {
    findings_.add(Place{index, field, repetition},
                  makeFinding(severity, fieldPath(index, field, repetition), rule,
                              std::string(value), std::move(expected), std::move(text)));
  }

  const MessageData& message_;
  const hl7xml::Delimiters& delimiters_;
  const ValidationRules& rules_;
  Findings& findings_;
  // named_ holds pointers to the lists inside this index, so it must not be changed once the
  // constructor is done.
  SegmentIndex segments_;
  std::vector<std::size_t> occurrence_;  // per segment: its number among those of its name
  std::vector<const std::vector<FieldRule>*> fieldRules_;  // per segment: null when undefined
  std::vector<const std::vector<std::size_t>*> named_;     // per segment: those of its name
  std::vector<std::string_view> names_;                    // per segment: its name
  // Scratch for checkField: views of the field being checked, valid until the next split.
  std::vector<std::string_view> pieces_;
  bool header_ = false;  // the segment being checked is MSH
};

// MSH's field (empty for a message without segments, which only a moved-from one is).
std::string_view headerField(const MessageData& data, int number) {
  return data.segments.empty() ? std::string_view() : data.field(data.segments.front(), number);
}

// Fills the report's header data and gathers the findings, unsorted. Missing rules do not end the
// run: they become a finding of their own, and the profile, if there is one, is still checked.
void validateInto(const Message& message, const Profile* profile, const ValidateOptions& options,
                  ValidationReport& report, Findings& findings) {
  std::string error;
  const MessageData* indexed = MessageAccess::data(message);
  const MessageData none;
  // A message without data is replaced by the empty one, whose header fields all read as empty.
  // none is a named local because data refers to it to the end of the function.
  const MessageData& data = indexed != nullptr ? *indexed : none;
  const char separator = data.delimiters.component;
  report.messageType = std::string(headerField(data, 9));
  report.controlId = std::string(headerField(data, 10));
  // A view into report.messageType, which must therefore stay unchanged while the view is in use.
  const std::string_view messageType = report.messageType;
  const std::string type(component(messageType, separator, 1));
  const std::string event(component(messageType, separator, 2));
  const std::string version(component(headerField(data, 12), separator, 1));
  const ChosenRules choice = chosenRules(version, options, &error);
  report.version = choice.version;
  const std::string& file = choice.file;
  const std::shared_ptr<const ValidationRules>& rules = choice.rules;
  if (!rules) {
    findings.add(Place{}, makeFinding(Severity::error, "", "rules-missing", "", file, error));
  } else {
    Validation validation(data, *rules, findings);
    const std::string structureField(component(messageType, separator, 3));
    // Type and event are tried first: "ADT^A01^ADT_A01" looks up "ADT_A01" made from components 1
    // and 2. The structure named in component 3 is asked only if that finds nothing.
    const StructureNode* structure = rules->structure(type + "_" + event, &report.structure);
    if (structure == nullptr && !structureField.empty())
      structure = rules->structure(structureField, &report.structure);
    if (structure == nullptr) {
      findings.add(Place{}, makeFinding(Severity::warning, "MSH-9", "structure-unknown",
                                        report.messageType, "",
                                        "no message structure for " + report.messageType + " in v" +
                                            rules->version() + "; segment order not checked"));
    } else {
      validation.checkStructure(*structure, report.structure);
    }
    // Runs whether or not a structure was found, since the field rules do not depend on it.
    validation.checkSegments();
    if (profile != nullptr) {
      checkProfile(message, profile->impl(), type, event, validation.segments(), findings);
    }
    return;
  }
  if (profile != nullptr) {
    const ValidationRules noRules;
    // Built only for its segment index, which the profile checks need; its own checks are not run,
    // as there are no rules to check against.
    const Validation unchecked(data, noRules, findings);
    checkProfile(message, profile->impl(), type, event, unchecked.segments(), findings);
  }
}

}  // namespace

// The default covers information, and any value outside the enumeration as well.
const char* severityName(Severity severity) {
  switch (severity) {
    case Severity::error:
      return "error";
    case Severity::warning:
      return "warning";
    default:
      return "information";
  }
}

std::size_t ValidationReport::count(Severity severity) const {
  return std::size_t(std::count_if(findings.begin(), findings.end(), [severity](const Finding& f) {
    return f.severity == severity;
  }));
}

// The report is declared outside the try block, so type, control id and version survive an
// exception if they were already set. Findings enter it only through inOrder at the end, so a run
// cut short yields the single internal finding and no partial list.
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

// Parses the text and passes the message to the overload above. Text that does not parse gives a
// report with one "parse" finding and no type, version or structure. The message is gone on
// return, which is possible because the findings hold their own strings.
ValidationReport validate(std::string_view er7, const Profile* profile,
                          const ValidateOptions& options) {
  try {
    std::string error;
    std::optional<Message> message = Message::parse(er7, &error);
    if (message) return validate(*message, profile, options);
    ValidationReport report;
    report.findings.push_back(makeFinding(Severity::error, "", "parse", "",
                                          "an ER7 message beginning with MSH",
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
