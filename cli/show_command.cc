// hl7xml show: a message cut by its own delimiters, each value named by its version's
// definitions.
#include "show_command.h"

#include <algorithm>
#include <filesystem>

#include "HL7XML.h"
#include "exit_codes.h"
#include "files.h"
#include "json_values.h"
#include "message_read.h"
#include "message_split.h"

namespace hl7xml_cli {
namespace {

// Turns messages into path, name and value triples and prints them as text or JSON. RunShow splits
// the input, identifies and parses each message, then takes either every leaf from ShownValues or
// only the requested ones from ValuesAtPath. Both build their triples with PathText, NameAt and
// Decoded, so a value's path and name follow the same rules in either mode. A message that is
// rejected or lacks the requested value is reported on err and the next one is still handled, with
// the exit code keeping the failure.
std::string Decoded(const Er7Message& message, std::string_view value, bool raw) {
  return raw ? std::string(value) : HL7Unescape(std::string(value), message.delimiters.c_str());
}

// The data type of a field; OBX-5 takes the type that OBX-2 names when the dictionary has it.
std::string FieldType(const Er7Segment& segment, int field, const FieldNames& names,
                      const Er7Message& message) {
  // The size check makes fields[2] readable, as a short OBX may end before it. Only the first
  // component of OBX-2 counts, and a type the dictionary lacks falls through to the type it lists
  // for OBX.5.
  if (segment.name == "OBX" && field == 5 && segment.fields.size() > 2) {
    const std::vector<std::string_view> named = Cut(segment.fields[2], message.componentSeparator());
    if (!named.empty() && !named[0].empty() && names.definesType(std::string(named[0]))) {
      return std::string(named[0]);
    }
  }
  return names.type(segment.name + "." + std::to_string(field));
}

// The name of the value at path in segment: the field's, its component's or subcomponent's.
std::string NameAt(const Er7Segment& segment, const Er7Path& path, const FieldNames& names,
                   const Er7Message& message) {
  // Names are found by stepping through types. For PID-5.1.1 the key PID.5 gives a type, say XPN;
  // XPN.1 gives that component's type, say FN; and FN.1 gives the name. A path that stops earlier
  // takes the name at that step.
  const std::string field = segment.name + "." + std::to_string(path.field);
  if (path.component == 0) return names.name(field);
  const std::string type = FieldType(segment, path.field, names, message);
  const std::string component = type + "." + std::to_string(path.component);
  if (path.subcomponent == 0) return names.name(component);
  return names.name(names.type(component) + "." + std::to_string(path.subcomponent));
}

// PID-5.1, OBX[2]-5, PID-3[2].1: brackets only where the message has more than one.
std::string PathText(const Er7Segment& segment, bool severalSegments, const Er7Path& path,
                     bool severalRepetitions) {
  // With several OBX segments, component 1 of field 5 in the second becomes OBX[2]-5.1. A
  // component or subcomponent of 0 means none and is left out.
  std::string text = segment.name;
  if (severalSegments) text += "[" + std::to_string(segment.occurrence) + "]";
  text += "-" + std::to_string(path.field);
  if (severalRepetitions) text += "[" + std::to_string(path.repetition) + "]";
  if (path.component > 0) text += "." + std::to_string(path.component);
  if (path.subcomponent > 0) text += "." + std::to_string(path.subcomponent);
  return text;
}

// The leaves of one repetition of a field: the repetition itself, or its components, or their
// subcomponents.
void AddRepetition(const Er7Message& message, const Er7Segment& segment, Er7Path path,
                   std::string_view repetition, bool severalRepetitions, const FieldNames& names,
                   bool raw, std::vector<ShownValue>& shown) {
  const bool severalSegments = message.count(segment.name) > 1;
  auto add = [&](const Er7Path& at, std::string_view value) {
    if (value.empty()) return;
    shown.push_back({PathText(segment, severalSegments, at, severalRepetitions),
                     NameAt(segment, at, names, message), Decoded(message, value, raw)});
  };
  const std::vector<std::string_view> components = Cut(repetition, message.componentSeparator());
  // One component is not enough to be plain: A&B has no component separator but still has to be
  // cut into .1.1 and .1.2.
  const bool plain = components.size() <= 1 &&
                     repetition.find(message.subcomponentSeparator()) == std::string_view::npos;
  // MSH-1 and MSH-2 hold the delimiters themselves, so cutting them would take the list of
  // separators apart.
  if (plain || (segment.name == "MSH" && path.field <= 2)) {
    add(path, repetition);
    return;
  }
  for (std::size_t c = 0; c < components.size(); ++c) {
    path.component = static_cast<int>(c + 1);
    const std::vector<std::string_view> parts = Cut(components[c], message.subcomponentSeparator());
    if (parts.size() <= 1) {
      // Clears the number left by the component before: in A&B^C, C would otherwise appear as .2.2
      // instead of .2.
      path.subcomponent = 0;
      add(path, components[c]);
      continue;
    }
    for (std::size_t s = 0; s < parts.size(); ++s) {
      path.subcomponent = static_cast<int>(s + 1);
      add(path, parts[s]);
    }
  }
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

std::vector<ShownValue> ShownValues(const Er7Message& message, const FieldNames& names, bool raw) {
  std::vector<ShownValue> shown;
  for (const Er7Segment& segment : message.segments) {
    // The index is the HL7 field number, so the walk starts at 1.
    for (std::size_t n = 1; n < segment.fields.size(); ++n) {
      Er7Path path;
      path.segment = segment.name;
      path.field = static_cast<int>(n);
      // MSH-2 contains the repetition separator as data, so these two fields are passed on whole
      // as their only repetition.
      const bool header = segment.name == "MSH" && n <= 2;
      const std::vector<std::string_view> repetitions =
          header ? std::vector<std::string_view>{segment.fields[n]}
                 : Cut(segment.fields[n], message.repetitionSeparator());
      for (std::size_t r = 0; r < repetitions.size(); ++r) {
        path.repetition = static_cast<int>(r + 1);
        AddRepetition(message, segment, path, repetitions[r], repetitions.size() > 1, names, raw,
                      shown);
      }
    }
  }
  return shown;
}

std::vector<ShownValue> ValuesAtPath(const Er7Message& message, const FieldNames& names,
                                     const Er7Path& path, bool raw) {
  std::vector<ShownValue> found;
  for (const Er7Segment& segment : message.segments) {
    if (segment.name != path.segment) continue;
    // Occurrence 0 means the path named none, and every segment of that name is taken.
    if (path.occurrence != 0 && segment.occurrence != path.occurrence) continue;
    // A segment without a value there adds nothing, so an empty result means no segment had one;
    // RunShow relies on this.
    const std::string value = ValueAt(message, segment, path);
    if (value.empty()) continue;
    Er7Path at = path;
    at.repetition = std::max(path.repetition, 1);
    // A whole composite stays as received: decoding would blur its separators.
    const bool leaf =
        value.find(message.componentSeparator()) == std::string::npos || path.component > 0;
    // The repetition is bracketed only when the path asked for one, unlike in ShownValues. Asked
    // for PID-5, a value Doe^John keeps its escape sequences; asked for PID-5.1, Doe is decoded.
    found.push_back({PathText(segment, message.count(segment.name) > 1, at, path.repetition > 0),
                     NameAt(segment, at, names, message), Decoded(message, value, raw || !leaf)});
  }
  return found;
}

namespace {

// Whether the folder holds a dictionary of some HL7 version (hl7v2xml.dat, hl7v2xml-2.5.dat).
bool HoldsDictionaries(const std::string& folder) {
  namespace fs = std::filesystem;
  // With the error code passed to both the constructor and increment, a missing or unreadable
  // folder ends the loop and returns false instead of throwing.
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.rfind("hl7v2xml", 0) == 0 && entry->path().extension() == ".dat") return true;
  }
  return false;
}

}  // namespace

int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err) {
  // Both options are checked before the input is read, so a wrong folder or path fails without
  // consuming standard input.
  if (!options.dictionary.empty() && !HoldsDictionaries(options.dictionary)) {
    throw InputError(options.dictionary + ": holds no dictionary (hl7v2xml.dat)");
  }
  // Left empty when no path was given, which selects the full listing below.
  std::optional<Er7Path> path;
  if (!options.path.empty()) {
    path = ParseEr7Path(options.path);
    if (!path) throw InputError(options.path + ": not a path such as PID-5.1, PID-3[2].1, OBX[2]-5");
  }
  const auto messages = SplitMessages(ReadInput(options.input));
  if (messages.empty()) throw InputError("no message in the input");
  int exitCode = kExitOk;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string where = "hl7xml show: message " + std::to_string(i + 1) + ": ";
    MessageIdentity identity;
    // Only a rejection is handled per message; any other exception ends the run.
    try {
      identity = IdentifyMessage(messages[i]);
    } catch (const RejectedError& error) {
      err << where << error.what() << '\n';
      exitCode = kExitRejected;
      continue;
    }
    // Parses the ER7 text held in the identity rather than the message as read, and the dictionary
    // lookup below works from the same text.
    const Er7Message message = ParseEr7(identity.er7);
    const FieldNames names(identity.er7, options.dictionary);
    // Not fatal: the values are still printed and the exit code is unchanged.
    if (!names.problem().empty()) err << where << "no field names: " << names.problem() << '\n';
    const std::vector<ShownValue> values =
        path ? ValuesAtPath(message, names, *path, options.raw) : ShownValues(message, names, options.raw);
    // Applies only with a path; a full listing that comes out empty is no failure.
    if (path && values.empty()) {
      err << where << options.path << ": no value there\n";
      exitCode = kExitRejected;
      continue;
    }
    if (options.json) {
      Json shown = Json::array();
      for (const ShownValue& value : values) shown.push_back(ShownJson(value));
      // With a path, each value is an object on its own line; without one, each message is a
      // single line that also carries its type and version.
      if (path) {
        for (const Json& value : shown) out << JsonLine(value) << '\n';
      } else {
        out << JsonLine(Json{{"type", identity.type}, {"version", names.version()},
                             {"fields", std::move(shown)}})
            << '\n';
      }
    } else if (path) {
      // Just the value, without path or name, one line per matching segment.
      for (const ShownValue& value : values) out << value.value << '\n';
    } else {
      if (i > 0) out << '\n';
      PrintValues(values, out);
    }
  }
  out.flush();
  return exitCode;
}

}  // namespace hl7xml_cli
