// The non-empty values of an ER7 message and the leaf texts of a converted document, read each
// on its own, to tell what a conversion kept.
#ifndef HL7XML_TESTS_HL7_VALUE_CENSUS_H_
#define HL7XML_TESTS_HL7_VALUE_CENSUS_H_

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace hl7_test {

// Each distinct value and how often it occurs.
using Values = std::map<std::string, int>;

inline std::vector<std::string> SplitAt(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(delimiter, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

inline std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// ER7 delimiters and the escape sequences they give.
struct Delimiters {
  char field = '|', component = '^', repetition = '~', escape = '\\', subcomponent = '&';

  std::string Decoded(const std::string& value) const {
    std::string decoded;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::size_t close = value[i] == escape ? value.find(escape, i + 1) : std::string::npos;
      if (close == std::string::npos) {
        decoded += value[i];
        continue;
      }
      const std::string body = value.substr(i + 1, close - i - 1);
      if (body == "F")
        decoded += field;
      else if (body == "S")
        decoded += component;
      else if (body == "R")
        decoded += repetition;
      else if (body == "E")
        decoded += escape;
      else if (body == "T")
        decoded += subcomponent;
      else if (body == ".br")
        decoded += '\r';
      else if (!body.empty() && body[0] == 'X') {
        for (std::size_t k = 1; k + 1 < body.size(); k += 2) {
          decoded += static_cast<char>(std::strtol(body.substr(k, 2).c_str(), nullptr, 16));
        }
      }
      i = close;
    }
    return decoded;
  }
};

// Counted in pieces at "&": a raw subcomponent separator inside a primitive value stays in its
// text, so both sides are cut where one of them may hold an "&".
// The delimiters a message starting with MSH declares (at least eight characters).
inline Delimiters HeaderDelimiters(const std::string& message) {
  Delimiters d;
  d.field = message[3];
  d.component = message[4];
  d.repetition = message[5];
  d.escape = message[6];
  d.subcomponent = message[7];
  return d;
}

inline void Count(Values& values, const std::string& value) {
  for (const std::string& piece : SplitAt(value, '&')) {
    const std::string trimmed = Trimmed(piece);
    if (!trimmed.empty()) ++values[trimmed];
  }
}

// The non-empty values of a message whose text starts with MSH: MSH-1, MSH-2 and every
// field, component and subcomponent value of every segment, escapes decoded, blanks trimmed.
inline Values Er7Values(const std::string& message) {
  Values values;
  if (message.size() < 8 || message.compare(0, 3, "MSH") != 0) return values;
  const Delimiters d = HeaderDelimiters(message);
  std::string lines = message;
  std::replace(lines.begin(), lines.end(), '\n', '\r');
  for (const std::string& segment : SplitAt(lines, '\r')) {
    std::vector<std::string> fields = SplitAt(segment, d.field);
    std::size_t first = 1;
    if (fields[0] == "MSH" && fields.size() > 1) {
      Count(values, std::string(1, d.field));
      Count(values, fields[1]);
      first = 2;
    }
    for (std::size_t f = first; f < fields.size(); ++f) {
      for (const std::string& repetition : SplitAt(fields[f], d.repetition)) {
        for (const std::string& component : SplitAt(repetition, d.component)) {
          for (const std::string& sub : SplitAt(component, d.subcomponent)) {
            Count(values, d.Decoded(sub));
          }
        }
      }
    }
  }
  return values;
}

inline void LeafTexts(const TiXmlElement* element, Values& values) {
  const TiXmlElement* child = element->FirstChildElement();
  if (child == nullptr) {
    if (element->GetText() != nullptr) Count(values, element->GetText());
    return;
  }
  for (; child != nullptr; child = child->NextSiblingElement()) LeafTexts(child, values);
}

// The texts of a document's leaf elements; false when the document is not well-formed.
inline bool DocumentValues(const std::string& xml, Values& values, std::string* root = nullptr) {
  TiXmlBase::SetCondenseWhiteSpace(false);
  TiXmlDocument document;
  document.Parse(xml.c_str());
  if (document.Error() || document.RootElement() == nullptr) return false;
  if (root != nullptr) *root = document.RootElement()->ValueStr();
  LeafTexts(document.RootElement(), values);
  return true;
}

inline int Total(const Values& values) {
  int total = 0;
  for (const auto& value : values) total += value.second;
  return total;
}

// How many of the input's values the output holds, each output value counted once.
inline int Kept(const Values& input, const Values& output) {
  int kept = 0;
  for (const auto& value : input) {
    const auto found = output.find(value.first);
    if (found != output.end()) kept += std::min(value.second, found->second);
  }
  return kept;
}

}  // namespace hl7_test

#endif  // HL7XML_TESTS_HL7_VALUE_CENSUS_H_
