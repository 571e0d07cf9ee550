// The general XML-to-ER7 encoder: a strict reading of the document, then each segment element
// written with its values at the places their names number.
#include "hl7/xml_encoder.h"

#include <algorithm>

#include "core/er7_format.h"
#include "core/placed_values.h"
#include "hl7/strict_xml_tree.h"

namespace hl7 {
namespace {

using hl7xml::kEndBlock;
using hl7xml::kStartBlock;
using hl7xml::PlacedValues;
using hl7xml::PlaceNumber;

constexpr std::string_view kDefaultDelimiters = "|^~\\&";
enum Delimiter { kField, kComponent, kRepetition, kEscape, kSubcomponent };

// ASCII classes, whatever the locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlphanumeric(char c) { return IsDigit(c) || IsLetter(c); }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool AllOf(std::string_view text, bool (*is)(char)) {
  return std::all_of(text.begin(), text.end(), is);
}
// Digits with an optional sign, or nothing: the argument of a formatting command.
bool IsCount(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return AllOf(text, IsDigit);
}

// What may stand between two escape characters: delimiters, highlighting, truncation, hex
// bytes, local escapes, character sets and formatting commands.
bool IsEscapeBody(std::string_view body) {
  if (body.size() == 1) return std::string_view("FSRETHNP").find(body[0]) != std::string_view::npos;
  if (body.size() < 2) return false;
  const std::string_view rest = body.substr(1);
  switch (body[0]) {
    case 'X':
      return rest.size() % 2 == 0 && AllOf(rest, IsHex);
    case 'Z':
      return rest.size() <= 32 && AllOf(rest, IsAlphanumeric);
    case 'C':
      return rest.size() == 4 && AllOf(rest, IsHex);
    case 'M':
      return (rest.size() == 4 || rest.size() == 6) && AllOf(rest, IsHex);
    case '.': {
      const std::string_view command = rest.substr(0, 2);
      const std::string_view argument = rest.substr(std::min<std::size_t>(2, rest.size()));
      if (command == "br" || command == "fi" || command == "nf" || command == "ce") {
        return argument.empty();
      }
      if (command == "sp") return AllOf(argument, IsDigit);
      return (command == "in" || command == "ti" || command == "sk") && IsCount(argument);
    }
    default:
      return false;
  }
}

void AppendEscape(char escape, std::string_view body, std::string& out) {
  out += escape;
  out += body;
  out += escape;
}

std::string_view LocalName(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool IsBlank(const std::string& text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

bool IsHeader(std::string_view segment) {
  return segment == "MSH" || segment == "FHS" || segment == "BHS";
}

// The message without an MLLP frame around it, as the library's built messages come.
std::string_view Unframed(std::string_view text) {
  if (!text.empty() && text.front() == kStartBlock) text.remove_prefix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (!text.empty() && text.back() == kEndBlock) text.remove_suffix(1);
  return text;
}

class Encoder {
 public:
  Encoder(const StrictXmlTree& tree, std::string& er7, std::string& error)
      : tree_(tree), er7_(er7), error_(error) {}

  bool Message() {
    if (!TakeDelimiters()) return false;
    if (!Children(tree_.root())) return false;
    return segments_ > 0 || Fail("the document holds no segment element");
  }

 private:
  using Index = std::uint32_t;
  const StrictXmlTree::Element& At(Index index) const { return tree_.element(index); }
  std::string_view NameOf(Index index) const { return LocalName(At(index).name); }

  bool Fail(const std::string& what) {
    error_ = what;
    return false;
  }

  // The first MSH in document order, or none.
  Index FindHeader(Index index) const {
    if (NameOf(index) == "MSH") return index;
    for (Index child = At(index).firstChild; child != StrictXmlTree::kNone;
         child = At(child).nextSibling) {
      const Index found = FindHeader(child);
      if (found != StrictXmlTree::kNone) return found;
    }
    return StrictXmlTree::kNone;
  }

  // MSH.1 and MSH.2 of the first MSH, each by default; five distinct printable delimiters.
  bool TakeDelimiters() {
    delimiters_ = std::string(kDefaultDelimiters);
    encodingCharacters_ = std::string(kDefaultDelimiters.substr(1));
    const Index header = FindHeader(tree_.root());
    if (header == StrictXmlTree::kNone) return true;
    for (Index field = At(header).firstChild; field != StrictXmlTree::kNone;
         field = At(field).nextSibling) {
      const int place = PlaceNumber(NameOf(field));
      if (place != 1 && place != 2) continue;
      const std::string& text = At(field).text;
      if (At(field).firstChild != StrictXmlTree::kNone) {
        return Fail("MSH." + std::to_string(place) + " holds elements instead of delimiters");
      }
      if (text.empty()) continue;
      if (place == 1) {
        if (text.size() != 1) return Fail("MSH.1 holds more than the field separator");
        delimiters_[kField] = text[0];
      } else {
        if (text.size() < 4 || text.size() > 5) {
          return Fail("MSH.2 must hold four encoding characters (five with truncation)");
        }
        delimiters_.replace(1, 4, text, 0, 4);
        encodingCharacters_ = text;
      }
    }
    for (std::size_t i = 0; i < delimiters_.size(); ++i) {
      const char c = delimiters_[i];
      if (static_cast<unsigned char>(c) < 0x20 || IsAlphanumeric(c) ||
          delimiters_.find(delimiters_[i], i + 1) != std::string::npos) {
        return Fail("MSH.1 and MSH.2 do not give five distinct delimiters");
      }
    }
    return true;
  }

  // The children of the message or of a group: segments, or groups to descend into.
  bool Children(Index parent) {
    for (Index child = At(parent).firstChild; child != StrictXmlTree::kNone;
         child = At(child).nextSibling) {
      if (!Node(child)) return false;
    }
    return IsBlank(At(parent).text) || Fail(TextBesideElements(parent));
  }

  bool Node(Index index) {
    const std::string_view name = NameOf(index);
    if (name.find('.') == std::string_view::npos) return Segment(index);
    if (PlaceNumber(name) > 0) {
      return Fail("<" + std::string(name) + "> stands outside a segment element");
    }
    return Children(index);
  }

  std::string TextBesideElements(Index index) const {
    return "text directly in <" + std::string(NameOf(index)) +
           ">, where only elements have a place";
  }

  // Field, component or subcomponent elements placed by number; level 0 are the fields. Places
  // before firstPlace are skipped, and the rest put shift places earlier.
  bool Placed(Index parent, int level, PlacedValues& placed, int firstPlace = 1, int shift = 0) {
    for (Index child = At(parent).firstChild; child != StrictXmlTree::kNone;
         child = At(child).nextSibling) {
      const int place = PlaceNumber(NameOf(child));
      if (place == 0) {
        return Fail("<" + std::string(NameOf(child)) + "> in <" + std::string(NameOf(parent)) +
                    "> ends in no place number from 1 to " + std::to_string(hl7xml::kMaxPlace));
      }
      if (place < firstPlace) continue;
      std::string value;
      if (!Value(child, level, value)) return false;
      placed.Put(place - shift, std::move(value));
    }
    if (level > 0 && placed.Repeats()) {
      return Fail("<" + std::string(NameOf(parent)) + "> holds two elements of one place");
    }
    return IsBlank(At(parent).text) || Fail(TextBesideElements(parent));
  }

  // An element's value: its text escaped, or its children joined at their places.
  bool Value(Index index, int level, std::string& value) {
    const StrictXmlTree::Element& element = At(index);
    if (element.firstChild == StrictXmlTree::kNone) {
      value = escapeER7(element.text, delimiters_);
      return true;
    }
    if (level == 2) {
      return Fail("<" + std::string(NameOf(index)) + "> is a subcomponent holding elements");
    }
    PlacedValues parts;
    if (!Placed(index, level + 1, parts)) return false;
    value = parts.Joined(delimiters_[level == 0 ? kComponent : kSubcomponent], '\0');
    return true;
  }

  bool Segment(Index index) {
    const std::string_view name = NameOf(index);
    if (name.empty()) return Fail("a segment element without a name");
    // A header's field 1 is the separator after its name and field 2 the document's encoding
    // characters; its other fields follow them one place earlier.
    const bool header = IsHeader(name);
    PlacedValues fields;
    if (header) fields.Put(1, encodingCharacters_);
    if (!Placed(index, 0, fields, header ? 3 : 1, header ? 1 : 0)) return false;
    er7_ += name;
    const std::string joined = fields.Joined(delimiters_[kField], delimiters_[kRepetition]);
    if (!joined.empty()) er7_ += delimiters_[kField];
    er7_ += joined;
    er7_ += '\r';
    ++segments_;
    return true;
  }

  const StrictXmlTree& tree_;
  std::string& er7_;
  std::string& error_;
  std::string delimiters_;
  std::string encodingCharacters_;
  int segments_ = 0;
};

}  // namespace

std::string escapeER7(std::string_view text, std::string_view delimiters) {
  static constexpr char kLetters[] = {'F', 'S', 'R', 'E', 'T'};
  const char escape = delimiters[kEscape];
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == escape) {
      const std::size_t close = text.find(escape, i + 1);
      if (close != std::string_view::npos && IsEscapeBody(text.substr(i + 1, close - i - 1))) {
        out.append(text.data() + i, close - i + 1);
        i = close;
        continue;
      }
    }
    const std::size_t delimiter = delimiters.find(c);
    if (delimiter != std::string_view::npos) {
      AppendEscape(escape, std::string_view(&kLetters[delimiter], 1), out);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const char hex[] = {'X', kHex[(c >> 4) & 0xf], kHex[c & 0xf]};
      AppendEscape(escape, std::string_view(hex, 3), out);
    } else {
      out += c;
    }
  }
  return out;
}

bool encodeER7(std::string_view xml, std::string& er7, std::string& error) {
  er7.clear();
  error.clear();
  xml = Unframed(xml);
  try {
    StrictXmlTree tree;
    if (!tree.read(xml)) {
      error = tree.error();
      return false;
    }
    if (Encoder(tree, er7, error).Message()) return true;
  } catch (...) {  // only an allocation throws
    error = "out of memory";
  }
  er7.clear();
  return false;
}

}  // namespace hl7
