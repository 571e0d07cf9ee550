// ER7 text read into its places (segment, field, repetition, component, subcomponent) with the
// values decoded, to compare two messages place for place.
#ifndef HL7XML_TESTS_HL7_ER7_PLACES_H_
#define HL7XML_TESTS_HL7_ER7_PLACES_H_

#include <algorithm>
#include <string>
#include <vector>

#include "hl7/value_census.h"

namespace hl7_test {

// Values decoded, blanks kept; trailing empty places dropped when compared.
using Subcomponents = std::vector<std::string>;
using Components = std::vector<Subcomponents>;
using Repetitions = std::vector<Components>;
struct Segment {
  std::string name;
  std::vector<Repetitions> fields;  // fields[n - 1] is field n
};
struct Message {
  Delimiters delimiters;
  std::vector<Segment> segments;
};

inline bool IsHeader(const std::string& name) {
  return name == "MSH" || name == "FHS" || name == "BHS";
}

// A message whose text starts with MSH; segments end at CR or LF, empty lines skipped. MSH-1 and
// MSH-2 are single values, as written.
inline Message Er7Places(const std::string& text) {
  Message message;
  if (text.size() < 8 || text.compare(0, 3, "MSH") != 0) return message;
  message.delimiters = HeaderDelimiters(text);
  const Delimiters& d = message.delimiters;
  std::string lines = text;
  std::replace(lines.begin(), lines.end(), '\n', '\r');
  for (const std::string& line : SplitAt(lines, '\r')) {
    if (Trimmed(line).empty()) continue;
    std::vector<std::string> parts = SplitAt(line, d.field);
    Segment segment{parts[0], {}};
    std::size_t first = 1;
    if (IsHeader(segment.name) && parts.size() > 1) {
      segment.fields.push_back({{{std::string(1, d.field)}}});
      segment.fields.push_back({{{parts[1]}}});
      first = 2;
    }
    for (std::size_t f = first; f < parts.size(); ++f) {
      Repetitions repetitions;
      for (const std::string& repetition : SplitAt(parts[f], d.repetition)) {
        Components components;
        for (const std::string& component : SplitAt(repetition, d.component)) {
          Subcomponents subcomponents;
          for (const std::string& sub : SplitAt(component, d.subcomponent)) {
            subcomponents.push_back(d.Decoded(sub));
          }
          components.push_back(subcomponents);
        }
        repetitions.push_back(components);
      }
      segment.fields.push_back(repetitions);
    }
    message.segments.push_back(segment);
  }
  return message;
}

// The values of a place and all below it, blanks trimmed (as the converter trims them).
inline bool IsEmpty(const std::string& value) { return Trimmed(value).empty(); }
template <typename Parts>
bool IsEmpty(const Parts& parts) {
  return std::all_of(parts.begin(), parts.end(), [](const auto& p) { return IsEmpty(p); });
}
template <typename Parts>
std::size_t Used(const Parts& parts) {
  std::size_t used = parts.size();
  while (used > 0 && IsEmpty(parts[used - 1])) --used;
  return used;
}

inline std::string Joined(const Subcomponents& parts, char separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i)
    joined += (i ? std::string(1, separator) : "") + parts[i];
  return joined;
}

// Where two places first differ ("PID-3[2].4.1: ..."), or empty. A component may come back as
// one value where it was sent with raw subcomponent separators (a primitive value holding "&").
inline std::string Difference(const std::string& where, const Components& sent,
                              const Components& back, char subcomponent) {
  for (std::size_t c = 0; c < std::max(Used(sent), Used(back)); ++c) {
    const Subcomponents none;
    const Subcomponents& s = c < sent.size() ? sent[c] : none;
    const Subcomponents& b = c < back.size() ? back[c] : none;
    if (Used(b) <= 1 && Used(s) > 1 &&
        Trimmed(b.empty() ? "" : b[0]) == Trimmed(Joined(s, subcomponent))) {
      continue;
    }
    for (std::size_t k = 0; k < std::max(Used(s), Used(b)); ++k) {
      const std::string sv = Trimmed(k < s.size() ? s[k] : "");
      const std::string bv = Trimmed(k < b.size() ? b[k] : "");
      if (sv != bv) {
        return where + "." + std::to_string(c + 1) + "." + std::to_string(k + 1) + ": sent \"" +
               sv + "\", back \"" + bv + "\"";
      }
    }
  }
  return std::string();
}

inline std::string Difference(const Message& sent, const Message& back) {
  if (sent.segments.size() != back.segments.size()) {
    return std::to_string(sent.segments.size()) + " segments sent, " +
           std::to_string(back.segments.size()) + " back";
  }
  for (std::size_t i = 0; i < sent.segments.size(); ++i) {
    const Segment& s = sent.segments[i];
    const Segment& b = back.segments[i];
    if (s.name != b.name)
      return "segment " + std::to_string(i + 1) + ": " + s.name + " sent, " + b.name + " back";
    for (std::size_t f = 0; f < std::max(Used(s.fields), Used(b.fields)); ++f) {
      const Repetitions none;
      const Repetitions& sr = f < s.fields.size() ? s.fields[f] : none;
      const Repetitions& br = f < b.fields.size() ? b.fields[f] : none;
      if (Used(sr) != Used(br)) {
        return s.name + "-" + std::to_string(f + 1) + ": " + std::to_string(Used(sr)) +
               " repetitions sent, " + std::to_string(Used(br)) + " back";
      }
      for (std::size_t r = 0; r < Used(sr); ++r) {
        const std::string where =
            s.name + "-" + std::to_string(f + 1) + "[" + std::to_string(r + 1) + "]";
        const std::string difference =
            Difference(where, sr[r], br[r], sent.delimiters.subcomponent);
        if (!difference.empty()) return difference;
      }
    }
  }
  return std::string();
}

}  // namespace hl7_test

#endif  // HL7XML_TESTS_HL7_ER7_PLACES_H_
