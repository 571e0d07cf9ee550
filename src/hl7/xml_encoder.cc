// The general XML-to-ER7 encoder: a strict reading of the document, then each segment element
// written with its values at the places their names number.
#include "hl7/xml_encoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/er7_format.h"
#include "core/escaping.h"
#include "core/placed_values.h"
#include "hl7/scanner.h"  // isEscapeBody
#include "hl7/strict_xml_tree.h"
#include "hl7_message.h"  // withoutFrame

namespace hl7 {
namespace {

using hl7xml::PlacedValues;

constexpr std::string_view kDefaultDelimiters = "|^~\\&";
enum Delimiter { kField, kComponent, kRepetition, kEscape, kSubcomponent };

// ASCII classes, whatever the locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlphanumeric(char c) { return IsDigit(c) || IsLetter(c); }

void AppendEscape(char escape, std::string_view body, std::string& out) {
  out += escape;
  out += body;
  out += escape;
}

bool IsHeader(std::string_view segment) {
  return segment == "MSH" || segment == "FHS" || segment == "BHS";
}

// Bytes escapeER7 must look at: the delimiters (by their number plus one) and control bytes.
class EscapeTable {
 public:
  static constexpr std::uint8_t kControl = 6;
  explicit EscapeTable(std::string_view delimiters) : escape_(delimiters[kEscape]) {
    for (int c = 0; c < 0x20; ++c) classes_[c] = kControl;
    for (std::size_t i = 0; i < delimiters.size(); ++i) {
      classes_[static_cast<unsigned char>(delimiters[i])] = static_cast<std::uint8_t>(i + 1);
    }
  }
  std::uint8_t Of(char c) const { return classes_[static_cast<unsigned char>(c)]; }
  char escape() const { return escape_; }

 private:
  std::array<std::uint8_t, 256> classes_{};
  char escape_;
};

void AppendEscaped(std::string_view text, const EscapeTable& table, std::string& out) {
  static constexpr char kLetters[] = {'F', 'S', 'R', 'E', 'T'};
  const char escape = table.escape();
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    while (i < text.size() && table.Of(text[i]) == 0) ++i;
    out.append(text.data() + start, i - start);
    if (i == text.size()) break;
    const char c = text[i];
    if (c == escape) {
      const std::size_t close = text.find(escape, i + 1);
      if (close != std::string_view::npos && isEscapeBody(text.substr(i + 1, close - i - 1))) {
        out.append(text.data() + i, close - i + 1);
        i = close + 1;
        continue;
      }
    }
    const std::uint8_t kind = table.Of(c);
    if (kind != EscapeTable::kControl) {
      AppendEscape(escape, std::string_view(&kLetters[kind - 1], 1), out);
    } else if (c == '\r') {  // a line break of the text, as a formatted text breaks its lines
      AppendEscape(escape, ".br", out);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const char hex[] = {'X', kHex[(c >> 4) & 0xf], kHex[c & 0xf]};
      AppendEscape(escape, std::string_view(hex, 3), out);
    }
    ++i;
  }
}

// Writes the ER7 of a read tree straight into its output; elements out of the order of their
// numbers are joined through PlacedValues.
class Encoder {
 public:
  Encoder(const StrictXmlTree& tree, std::string& er7, std::string& error)
      : tree_(tree), er7_(er7), error_(error) {}

  bool Message() {
    if (!TakeDelimiters()) return false;
    escapes_.emplace(delimiters_);
    if (!Children(tree_.root())) return false;
    return segments_ > 0 || Fail("the document holds no segment element");
  }

 private:
  using Index = std::uint32_t;
  static constexpr Index kNone = StrictXmlTree::kNone;
  std::string_view NameOf(Index index) const { return tree_.localName(index); }

  bool Fail(const std::string& what) {
    error_ = what;
    return false;
  }

  // The first MSH in document order, or none.
  Index FindHeader() const {
    for (Index index = 0; index < tree_.size(); ++index) {
      if (NameOf(index) == "MSH") return index;
    }
    return kNone;
  }

  // MSH.1 and MSH.2 of the first MSH, each by default; five distinct printable ASCII delimiters.
  bool TakeDelimiters() {
    delimiters_ = std::string(kDefaultDelimiters);
    encodingCharacters_ = std::string(kDefaultDelimiters.substr(1));
    const Index header = FindHeader();
    if (header == kNone) return true;
    for (Index field = tree_.firstChild(header); field != kNone; field = tree_.nextSibling(field)) {
      const int place = tree_.place(field);
      if (place != 1 && place != 2) continue;
      if (tree_.firstChild(field) != kNone) {
        return Fail("MSH." + std::to_string(place) + " holds elements instead of delimiters");
      }
      const std::string_view text = tree_.text(field);
      if (text.empty()) continue;
      if (place == 1) {
        if (text.size() != 1) return Fail("MSH.1 holds more than the field separator");
        delimiters_[kField] = text[0];
      } else {
        if (text.size() < 4 || text.size() > 5) {
          return Fail("MSH.2 must hold four encoding characters (five with truncation)");
        }
        delimiters_.replace(1, 4, text.data(), 4);
        encodingCharacters_ = std::string(text);
      }
    }
    const std::string fault =
        hl7xml::NonAsciiDelimiterFault(delimiters_.substr(0, 1) + encodingCharacters_, '.');
    if (!fault.empty()) return Fail(fault);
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
    for (Index child = tree_.firstChild(parent); child != kNone; child = tree_.nextSibling(child)) {
      if (!Node(child)) return false;
    }
    return !tree_.holdsText(parent) || Fail(TextBesideElements(parent));
  }

  bool Node(Index index) {
    if (!tree_.dotted(index)) return Segment(index);
    if (tree_.place(index) > 0) {
      return Fail("<" + std::string(NameOf(index)) + "> stands outside a segment element");
    }
    return Children(index);
  }

  std::string TextBesideElements(Index index) const {
    return "text directly in <" + std::string(NameOf(index)) +
           ">, where only elements have a place";
  }

  // How the places of one element's children are joined: level 0 are the fields. Places before
  // firstPlace are skipped and the rest put shift places earlier; a header's fields follow its
  // encoding characters at place 1.
  struct Join {
    int level;
    char separator;
    char repetition;
    int firstPlace = 1;
    int shift = 0;
    const std::string* lead = nullptr;
  };

  // Whether the children to place come in the order of their numbers, each with a number.
  bool InOrder(Index parent, int firstPlace) const {
    if (tree_.childrenInOrder(parent)) return true;  // so are those from firstPlace on
    int last = 0;
    for (Index child = tree_.firstChild(parent); child != kNone; child = tree_.nextSibling(child)) {
      const int place = tree_.place(child);
      if (place == 0) return false;
      if (place < firstPlace) continue;
      if (place < last) return false;
      last = place;
    }
    return true;
  }

  bool PlaceFailure(Index parent, Index child) {
    return Fail("<" + std::string(NameOf(child)) + "> in <" + std::string(NameOf(parent)) +
                "> ends in no place number from 1 to " + std::to_string(hl7xml::kMaxPlace));
  }

  bool AfterPlaced(Index parent, int level, bool repeats) {
    if (level > 0 && repeats) {
      return Fail("<" + std::string(NameOf(parent)) + "> holds two elements of one place");
    }
    return !tree_.holdsText(parent) || Fail(TextBesideElements(parent));
  }

  // A few one at a time: appending a count of them costs more than the usual gap of one to three.
  static void AppendSeparators(int count, char separator, std::string& out) {
    if (count > 8) {
      out.append(static_cast<std::size_t>(count), separator);
      return;
    }
    for (int i = 0; i < count; ++i) out += separator;
  }

  // Field, component or subcomponent elements written at their places.
  bool Placed(Index parent, const Join& join, std::string& out) {
    if (!InOrder(parent, join.firstPlace)) return PlacedOutOfOrder(parent, join, out);
    int at = 1;
    bool first = true;
    bool repeats = false;
    if (join.lead != nullptr) {
      out += *join.lead;
      first = false;
    }
    for (Index child = tree_.firstChild(parent); child != kNone; child = tree_.nextSibling(child)) {
      const int place = tree_.place(child);
      if (place < join.firstPlace) continue;
      const int shifted = place - join.shift;
      if (shifted == at && !first) {
        out += join.repetition;
        repeats = true;
      } else {
        AppendSeparators(shifted - at, join.separator, out);
      }
      if (!Value(child, join.level, out)) return false;
      at = shifted;
      first = false;
    }
    return AfterPlaced(parent, join.level, repeats);
  }

  bool PlacedOutOfOrder(Index parent, const Join& join, std::string& out) {
    PlacedValues placed;
    if (join.lead != nullptr) placed.Put(1, *join.lead);
    for (Index child = tree_.firstChild(parent); child != kNone; child = tree_.nextSibling(child)) {
      const int place = tree_.place(child);
      if (place == 0) return PlaceFailure(parent, child);
      if (place < join.firstPlace) continue;
      std::string value;
      if (!Value(child, join.level, value)) return false;
      placed.Put(place - join.shift, std::move(value));
    }
    if (!AfterPlaced(parent, join.level, placed.Repeats())) return false;
    out += placed.Joined(join.separator, join.repetition);
    return true;
  }

  // An element's value: its text escaped, or its children joined at their places.
  bool Value(Index index, int level, std::string& out) {
    if (tree_.firstChild(index) == kNone) {
      AppendEscaped(tree_.text(index), *escapes_, out);
      return true;
    }
    if (level == 2) {
      return Fail("<" + std::string(NameOf(index)) + "> is a subcomponent holding elements");
    }
    const char separator = delimiters_[level == 0 ? kComponent : kSubcomponent];
    return Placed(index, Join{level + 1, separator, '\0'}, out);
  }

  bool Segment(Index index) {
    const std::string_view name = NameOf(index);
    if (name.empty()) return Fail("a segment element without a name");
    // A header's field 1 is the separator after its name and field 2 the document's encoding
    // characters; its other fields follow them one place earlier.
    const bool header = IsHeader(name);
    er7_ += name;
    const std::size_t separatorAt = er7_.size();
    er7_ += delimiters_[kField];
    Join join{0, delimiters_[kField], delimiters_[kRepetition]};
    if (header) {
      join.firstPlace = 3;
      join.shift = 1;
      join.lead = &encodingCharacters_;
    }
    if (!Placed(index, join, er7_)) return false;
    if (er7_.size() == separatorAt + 1) er7_.resize(separatorAt);  // no field at all
    er7_ += '\r';
    ++segments_;
    return true;
  }

  const StrictXmlTree& tree_;
  std::string& er7_;
  std::string& error_;
  std::string delimiters_;
  std::string encodingCharacters_;
  std::optional<EscapeTable> escapes_;
  int segments_ = 0;
};

}  // namespace

std::string escapeER7(std::string_view text, std::string_view delimiters) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(text, EscapeTable(delimiters), out);
  return out;
}

bool encodeER7(std::string_view xml, std::string& er7, std::string& error) {
  er7.clear();
  error.clear();
  xml = withoutFrame(xml);
  try {
    StrictXmlTree tree;
    if (!tree.read(xml)) {
      error = tree.error();
      return false;
    }
    er7.reserve(xml.size() / 4 + 64);  // about the share of the markup the library writes
    if (Encoder(tree, er7, error).Message()) return true;
  } catch (...) {  // only an allocation throws
    error = "out of memory";
  }
  er7.clear();
  return false;
}

}  // namespace hl7
