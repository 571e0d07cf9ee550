// Built XML messages: values placed by path, written as a tree in place or as one-line text.
#include "xml/xml_tree.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/text.h"

namespace hl7xml {
namespace {

constexpr char kPathStep = '/';

// A text element to make, located by its element names from the segment down: the field
// element, then the steps of the value's path. Views of the value, which outlives it.
struct Leaf {
  std::string field;      // "PID.5"
  std::string_view path;  // "", "CX.1" or "XPN.1/FN.1"
  std::string_view text;

  // The element name at level (0: the field element).
  std::string_view Step(std::size_t level) const {
    if (level == 0) return field;
    std::string_view rest = path;
    for (; level > 1; --level) rest.remove_prefix(rest.find(kPathStep) + 1);
    return rest.substr(0, rest.find(kPathStep));
  }
  // Whether the element at level holds the text.
  bool IsLast(std::size_t level) const {
    if (path.empty()) return level == 0;
    return level == 1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), kPathStep));
  }
};

// Writes leaves[begin, end) from level down: a last step is a text element; consecutive leaves
// that go deeper through one name share that element.
void WriteLeaves(XmlWriter& writer, const std::vector<Leaf>& leaves, std::size_t begin,
                 std::size_t end, std::size_t level) {
  while (begin < end) {
    const Leaf& first = leaves[begin];
    const std::string_view name = first.Step(level);
    writer.Open(name);
    if (first.IsLast(level)) {
      writer.Text(first.text);
      ++begin;
    } else {
      std::size_t groupEnd = begin + 1;
      while (groupEnd < end && !leaves[groupEnd].IsLast(level) &&
             leaves[groupEnd].Step(level) == name) {
        ++groupEnd;
      }
      WriteLeaves(writer, leaves, begin, groupEnd, level + 1);
      begin = groupEnd;
    }
    writer.Close();
  }
}

Leaf LeafOf(const std::string& segment, const XmlValue& value) {
  Leaf leaf{segment + "." + Decimal(value.field), value.path, value.text};
  if ((!value.path.empty() || value.nullIfEmpty) && value.text.empty()) leaf.text = kNullText;
  return leaf;
}

// Any byte that the escaping would change.
bool NeedsEscaping(std::string_view text) {
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return true;
  }
  return false;
}

// The text as a tree of the host's must get it, which the DOM library prints: a byte that XML
// cannot carry, and the "&" of "&#x" (which the library would print unescaped, as a character
// reference, so that the value read back would change), become HL7 hex escapes; the library
// escapes the rest.
std::string CarriableText(std::string_view text) {
  std::string carried = XmlCarriable(text);
  for (std::size_t at = carried.find("&#x"); at != std::string::npos;
       at = carried.find("&#x", at)) {
    carried.replace(at, 1, HexEscape('&'));
  }
  return carried;
}

// The DOM library's escaping of text (Print and EncodeString), but with every "&" written as
// "&amp;", "&#x" included, so that the value reads back as it was.
void AppendEscaped(std::string_view text, std::string& out) {
  for (const char c : text) {
    if (const char* entity = XmlEntity(c)) {
      out += entity;
    } else if (static_cast<unsigned char>(c) < 32) {
      char reference[8];
      std::snprintf(reference, sizeof reference, "&#x%02X;", static_cast<unsigned char>(c));
      out += reference;
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string NullIfEmpty(const std::string& text) { return text.empty() ? kNullText : text; }

TreeWriter::TreeWriter(TiXmlNode& parent) : parent_(parent) {}

void TreeWriter::Open(std::string_view name) {
  if (open_.empty()) {
    outermost_ = std::make_unique<TiXmlElement>(std::string(name));
    open_.push_back(outermost_.get());
  } else {
    open_.push_back(open_.back()->LinkEndChild(new TiXmlElement(std::string(name)))->ToElement());
  }
}

void TreeWriter::Text(std::string_view text) {
  open_.back()->LinkEndChild(new TiXmlText(CarriableText(text)));
}

void TreeWriter::Close() {
  open_.pop_back();
  if (open_.empty()) parent_.LinkEndChild(outermost_.release());
}

void CompactTextWriter::EndStartTag() {
  if (inStartTag_) text_ += '>';
  inStartTag_ = false;
}

void CompactTextWriter::Open(std::string_view name) {
  EndStartTag();
  text_ += '<';
  text_ += name;
  open_.emplace_back(name);
  inStartTag_ = true;
}

// Text that the escaping would leave alone is copied as it is.
void CompactTextWriter::Text(std::string_view text) {
  EndStartTag();
  if (NeedsEscaping(text)) {
    AppendEscaped(XmlCarriable(text), text_);
  } else {
    text_ += text;
  }
}

void CompactTextWriter::Close() {
  if (inStartTag_) {
    text_ += " />";
    inStartTag_ = false;
  } else {
    text_ += "</";
    text_ += open_.back();
    text_ += '>';
  }
  open_.pop_back();
}

void WriteSegment(XmlWriter& writer, const std::string& segment,
                  const std::vector<XmlValue>& values) {
  std::vector<const XmlValue*> ordered;
  ordered.reserve(values.size());
  for (const XmlValue& value : values) ordered.push_back(&value);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const XmlValue* a, const XmlValue* b) { return a->field < b->field; });
  std::vector<Leaf> leaves;
  leaves.reserve(values.size());
  for (const XmlValue* value : ordered) leaves.push_back(LeafOf(segment, *value));
  writer.Open(segment);
  WriteLeaves(writer, leaves, 0, leaves.size(), 0);
  writer.Close();
}

std::string CompactText(const TiXmlDocument& document) {
  TiXmlPrinter printer;
  printer.SetIndent("");
  printer.SetLineBreak("");
  document.Accept(&printer);
  return printer.Str();
}
}  // namespace hl7xml
