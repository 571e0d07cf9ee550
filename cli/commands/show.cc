// hl7xml show: a message read once through the message model, each value named by its
// version's definitions.
#include "commands/show.h"

#include <algorithm>
#include <filesystem>

#include "HL7XML.h"
#include "commands/subcommand.h"
#include "exit_codes.h"
#include "io/files.h"
#include "io/json_values.h"
#include "messages/message_read.h"
#include "messages/message_split.h"

namespace hl7xml_cli {
namespace {

// A message's values as show walks them: every path spelt out, [n] and [r] included, so that a
// part not given is never read as the first.
class ShownMessage {
 public:
  // Keeps references to message and names, so both must outlive this object; the delimiters are
  // copied.
  ShownMessage(const hl7::Message& message, const FieldNames& names, bool raw)
      : message_(message), names_(names), raw_(raw), delimiters_(message.delimiters()) {}

  // Counts the parts one level below the path: segments for occurrence 0, then fields,
  // repetitions, components and subcomponents as more of the path is set. A path without a count
  // gives 0, so the loops over it do not run.
  std::size_t count(const hl7::Path& path) const {
    return message_.count(path.toString()).value_or(0);
  }
  // A value that is absent and one that is empty look the same to the callers, which skip both.
  std::string_view raw(const hl7::Path& path) const {
    return message_.raw(path.toString()).value_or(std::string_view());
  }
  // Either flag keeps the text as received: raw_ for the whole run, the argument for a single
  // value.
  std::string decoded(std::string_view value, bool raw) const {
    return raw || raw_ ? std::string(value) : HL7Unescape(std::string(value), delimiters_.c_str());
  }
  // Index 1 is the component separator and 4 the subcomponent separator, as in |^~\& counted from
  // 0.
  char separator(std::size_t index) const { return delimiters_[index]; }
  const FieldNames& names() const { return names_; }

 private:
  const hl7::Message& message_;
  const FieldNames& names_;
  bool raw_;
  std::string delimiters_;
};

// MSH-1 and MSH-2 hold the separators themselves. Split like other fields, ^~\& would fall apart
// at its own ^ and &.
bool IsDelimiterField(const hl7::Path& path) { return path.segment == "MSH" && path.field <= 2; }

// The data type of a field; OBX-5 takes the type that OBX-2 names when the dictionary has it.
std::string FieldType(const ShownMessage& shown, const hl7::Path& at) {
  if (at.segment == "OBX" && at.field == 5) {
    // Looks at OBX-2 of the same occurrence, so two OBX segments can give their values different
    // types. With CE in OBX-2, the second component of OBX-5 is looked up as CE.2.
    hl7::Path typeField{at.segment, at.occurrence, 2, 1, 1, 0};
    std::string named(shown.raw(typeField));
    if (!named.empty() && shown.names().definesType(named)) return named;
  }
  return shown.names().type(at.segment + "." + std::to_string(at.field));
}

// The name of the value at path: the field's, its component's or subcomponent's.
std::string NameAt(const ShownMessage& shown, const hl7::Path& at) {
  // Goes down one type at a time. If PID.5 has type XPN, component 1 is looked up as XPN.1; if
  // that has type FN, its subcomponent 2 is looked up as FN.2.
  const FieldNames& names = shown.names();
  const std::string field = at.segment + "." + std::to_string(at.field);
  if (at.component == 0) return names.name(field);
  const std::string component = FieldType(shown, at) + "." + std::to_string(at.component);
  if (at.subcomponent == 0) return names.name(component);
  return names.name(names.type(component) + "." + std::to_string(at.subcomponent));
}

// PID-5.1, OBX[2]-5, PID-3[2].1: brackets only where the message has more than one.
std::string PathText(hl7::Path at, bool severalSegments, bool severalRepetitions) {
  // Zero stands for a part not given, which leaves its bracket out. The path is a copy, so the
  // caller's own indexes stay as they are.
  if (!severalSegments) at.occurrence = 0;
  if (!severalRepetitions) at.repetition = 0;
  return at.toString();
}

// The leaves of one repetition of a field: the repetition itself, or its components, or their
// subcomponents.
void AddRepetition(const ShownMessage& shown, hl7::Path at, bool severalSegments,
                   bool severalRepetitions, std::vector<ShownValue>& values) {
  // Empty leaves are dropped here, so the callers need not test for them. The value is read by the
  // full path; only the printed path is shortened.
  auto add = [&](const hl7::Path& leaf) {
    const std::string_view value = shown.raw(leaf);
    if (value.empty()) return;
    values.push_back({PathText(leaf, severalSegments, severalRepetitions), NameAt(shown, leaf),
                      shown.decoded(value, false)});
  };
  const std::size_t components = shown.count(at);
  // One component alone does not make a field plain: A&B has one component but two subcomponents,
  // and must reach the loops to be shown as .1.1 and .1.2.
  const bool plain =
      components <= 1 && shown.raw(at).find(shown.separator(4)) == std::string_view::npos;
  if (plain || IsDelimiterField(at)) {
    add(at);
    return;
  }
  for (std::size_t c = 1; c <= components; ++c) {
    at.component = static_cast<int>(c);
    // The inner loop leaves subcomponent at the last part of the component before. Without the
    // reset, the next count would ask about a subcomponent instead of the component.
    at.subcomponent = 0;
    const std::size_t parts = shown.count(at);
    // A component with a single part keeps subcomponent 0, so its path ends at the component, as
    // PID-5.1 and not PID-5.1.1.
    if (parts <= 1) {
      add(at);
      continue;
    }
    for (std::size_t s = 1; s <= parts; ++s) {
      at.subcomponent = static_cast<int>(s);
      add(at);
    }
  }
}

// The segments of the message in order, each with its occurrence among those of its name; a
// line whose name is no segment name has no path and is passed over.
std::vector<hl7::Path> Segments(const hl7::Message& message) {
  std::vector<hl7::Path> segments;
  for (std::size_t i = 0; i < message.segmentCount(); ++i) {
    const std::string name(message.segmentName(i));
    if (!hl7::Path::parse(name)) continue;
    // Counts the segments of this name already kept: OBX, OBX, NTE get the occurrences 1, 2, 1.
    // Segments with other names in between do not restart the count.
    const auto before = std::count_if(segments.begin(), segments.end(),
                                      [&](const hl7::Path& seen) { return seen.segment == name; });
    segments.push_back({name, static_cast<int>(before) + 1, 0, 0, 0, 0});
  }
  return segments;
}

Json ShownJson(const ShownValue& value) {
  return Json{{"path", value.path}, {"name", value.name}, {"value", value.value}};
}

void PrintValues(const std::vector<ShownValue>& values, std::ostream& out) {
  for (const ShownValue& value : values) {
    out << value.path << "  " << value.name << "  " << value.value << '\n';
  }
}

}  // namespace

std::vector<ShownValue> ShownValues(const hl7::Message& message, const FieldNames& names,
                                    bool raw) {
  const ShownMessage shown(message, names, raw);
  std::vector<ShownValue> values;
  for (hl7::Path at : Segments(message)) {
    // Occurrence 0 asks about all segments of the name, and the answer decides whether their paths
    // carry [n].
    const bool severalSegments = shown.count({at.segment, 0, 0, 0, 0, 0}) > 1;
    const std::size_t fields = shown.count(at);
    for (std::size_t n = 1; n <= fields; ++n) {
      at.field = static_cast<int>(n);
      // Must be zero again for each field: with the last field's repetition still set, count would
      // give components instead of repetitions. Component and subcomponent stay 0 here because
      // AddRepetition works on a copy.
      at.repetition = 0;
      const std::size_t repetitions = shown.count(at);
      for (std::size_t r = 1; r <= repetitions; ++r) {
        at.repetition = static_cast<int>(r);
        AddRepetition(shown, at, severalSegments, repetitions > 1, values);
      }
    }
  }
  return values;
}

// Gives at most one value for each matching segment, so OBX-5 without [n] yields the value of
// every OBX that has one. The path must name a field, which RunShow checks before calling.
std::vector<ShownValue> ValuesAtPath(const hl7::Message& message, const FieldNames& names,
                                     const hl7::Path& path, bool raw) {
  const ShownMessage shown(message, names, raw);
  std::vector<ShownValue> found;
  const bool severalSegments = shown.count({path.segment, 0, 0, 0, 0, 0}) > 1;
  for (hl7::Path at : Segments(message)) {
    if (at.segment != path.segment) continue;
    if (path.occurrence != 0 && at.occurrence != path.occurrence) continue;
    const int occurrence = at.occurrence;
    // Takes field, component and subcomponent from the path asked for but keeps the occurrence of
    // the segment at hand; otherwise a path without [n] would not address each segment in turn.
    at = path;
    at.occurrence = occurrence;
    at.repetition = std::max(path.repetition, 1);  // a field without [r]: its first repetition
    const std::string_view value = shown.raw(at);
    if (value.empty()) continue;
    // A whole composite stays as received: decoding would blur its separators.
    const bool leaf =
        value.find(shown.separator(1)) == std::string_view::npos || path.component > 0;
    // Here [r] is printed when the path asked for it, whatever the number of repetitions. A whole
    // field 123^^^LAB is given undecoded, while its component 1 is decoded.
    found.push_back({PathText(at, severalSegments, path.repetition > 0), NameAt(shown, at),
                     shown.decoded(value, !leaf)});
  }
  return found;
}

namespace {

// Whether the folder holds a dictionary of some HL7 version (hl7v2xml.dat, hl7v2xml-2.5.dat).
bool HoldsDictionaries(const std::string& folder) {
  namespace fs = std::filesystem;
  // With an error code, a folder that is missing or cannot be opened ends the loop and gives false
  // instead of throwing.
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // rfind with position 0 tries only the start of the name, which makes it a prefix test.
    if (name.rfind("hl7v2xml", 0) == 0 && entry->path().extension() == ".dat") return true;
  }
  return false;
}

}  // namespace

int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err) {
  // Options are checked before the input is read, so a wrong one is reported without waiting on
  // standard input.
  if (!options.dictionary.empty() && !HoldsDictionaries(options.dictionary)) {
    throw InputError(options.dictionary + ": holds no dictionary (hl7v2xml.dat)");
  }
  std::optional<hl7::Path> path;
  if (!options.path.empty()) {
    path = hl7::Path::parse(options.path);
    // A segment name alone, such as PID, parses as a path but names no value, so it is refused
    // too.
    if (!path || path->field == 0) {
      throw InputError(options.path + ": not a path such as PID-5.1, PID-3[2].1, OBX[2]-5");
    }
  }
  const auto messages = SplitMessages(ReadInput(options.input));
  if (messages.empty()) throw InputError("no message in the input");
  int exitCode = kExitOk;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string where = "hl7xml show: message " + std::to_string(i + 1) + ": ";
    // Declared outside the try because the message, its type and its ER7 text are used until the
    // end of this round.
    MessageIdentity identity;
    try {
      // A rejected message is reported and the next ones are still shown; the exit code keeps the
      // rejection.
      identity = IdentifyMessage(messages[i]);
    } catch (const RejectedError& error) {
      err << where << error.what() << '\n';
      exitCode = kExitRejected;
      continue;
    }
    if (!identity.model) {
      err << where << "not an HL7 message: " << identity.modelError << '\n';
      exitCode = kExitRejected;
      continue;
    }
    const hl7::Message& message = *identity.model;
    // Built anew for each message, since messages of one input may have different versions.
    const FieldNames names(identity.er7, options.dictionary);
    // Missing names are only noted on err: the values are still printed and the exit code does not
    // change.
    if (!names.problem().empty()) err << where << "no field names: " << names.problem() << '\n';
    const std::vector<ShownValue> values = path ? ValuesAtPath(message, names, *path, options.raw)
                                                : ShownValues(message, names, options.raw);
    // Only a path that was asked for must find something; a whole message without values still
    // prints its frame or an empty listing.
    if (path && values.empty()) {
      err << where << options.path << ": no value there\n";
      exitCode = kExitRejected;
      continue;
    }
    if (options.json) {
      Json shown = Json::array();
      for (const ShownValue& value : values) shown.push_back(ShownJson(value));
      // With a path, each value is a JSON line of its own, so several OBX give several lines;
      // without one, the whole message is a single line.
      if (path) {
        for (const Json& value : shown) out << JsonLine(value) << '\n';
      } else {
        out << JsonLine(Json{{"type", identity.type},
                             {"version", names.version()},
                             {"fields", std::move(shown)}})
            << '\n';
      }
    } else if (path) {
      for (const ShownValue& value : values) out << value.value << '\n';
    } else {
      if (i > 0) out << '\n';
      PrintValues(values, out);
    }
  }
  out.flush();
  return exitCode;
}

void AddShowCommand(Subcommands& commands) {
  // The held object outlives this function, as it must: parsing writes into it and the run reads
  // it, both after the return.
  ShowOptions& show = commands.hold<ShowOptions>();
  CLI::App* command = commands.app().add_subcommand(
      "show",
      "Shows any ER7 or XML message, of any type and HL7 version, one line per non-empty field, "
      "component and repetition: its path, its name from the definitions of the message's "
      "version, and its value (PID-5.1  Family Name  Doe). Escape sequences are decoded unless "
      "--raw.");
  command->add_option("input", show.input, "message file, or - for standard input")
      ->type_name("FILE|-");
  command->add_option("--path", show.path,
                      "print only this value: PID-5.1, PID-3[2].1 (second repetition), "
                      "OBX[2]-5 (second OBX; without [n] every OBX)");
  command->add_flag("--json", show.json, "the same as JSON");
  command->add_flag("--raw", show.raw, "keep escape sequences as received");
  command->add_option("--dictionary", show.dictionary,
                      "folder holding hl7v2xml.dat and its names (default: the library's "
                      "lookup)");
  command->footer(Footer("hl7xml show result.hl7 --path PID-5.1"));
  commands.runs(command, [&show, &out = commands.out(), &err = commands.err()] {
    return RunShow(show, out, err);
  });
}

}  // namespace hl7xml_cli
