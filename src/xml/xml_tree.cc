// Built XML messages: elements copied in bottom-up, values placed by path, one-line printing.
#include "xml/xml_tree.h"

#include "core/text.h"

namespace hl7xml {
namespace {

constexpr char kPathStep = '/';

// A text element to make, located by its element names from the segment down ("PID.5/XPN.1").
struct Leaf {
  std::string path;
  std::string text;
};

// The element name at offset from of path, up to the next step.
std::string StepName(const std::string& path, std::size_t from) {
  const std::size_t end = path.find(kPathStep, from);
  return path.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

bool IsLastStep(const std::string& path, std::size_t from) {
  return path.find(kPathStep, from) == std::string::npos;
}

// Appends leaves[begin, end) below parent, every path read from offset from: a last step is a
// text element; consecutive paths that go deeper through one name share that element.
void AppendLeaves(TiXmlNode& parent, const std::vector<Leaf>& leaves, std::size_t begin,
                  std::size_t end, std::size_t from) {
  while (begin < end) {
    const Leaf& first = leaves[begin];
    const std::string name = StepName(first.path, from);
    if (IsLastStep(first.path, from)) {
      AppendTextElement(parent, name, first.text);
      ++begin;
      continue;
    }
    std::size_t groupEnd = begin + 1;
    while (groupEnd < end && !IsLastStep(leaves[groupEnd].path, from) &&
           StepName(leaves[groupEnd].path, from) == name) {
      ++groupEnd;
    }
    TiXmlElement element(name);
    AppendLeaves(element, leaves, begin, groupEnd, from + name.size() + 1);
    AppendCopy(parent, element);
    begin = groupEnd;
  }
}

Leaf LeafOf(const std::string& segment, const XmlValue& value) {
  Leaf leaf{segment + "." + Decimal(value.field), value.text};
  if (!value.path.empty()) leaf.path += kPathStep + value.path;
  if (!value.path.empty() || value.nullIfEmpty) leaf.text = NullIfEmpty(value.text);
  return leaf;
}

}  // namespace

std::string NullIfEmpty(const std::string& text) { return text.empty() ? kNullText : text; }

void AppendCopy(TiXmlNode& parent, const TiXmlNode& child) { parent.InsertEndChild(child); }

void AppendTextElement(TiXmlNode& parent, const std::string& name, const std::string& text) {
  TiXmlElement element(name);
  element.InsertEndChild(TiXmlText(text));
  AppendCopy(parent, element);
}

void AppendSegment(TiXmlNode& parent, const std::string& segment,
                   const std::vector<XmlValue>& values) {
  std::vector<Leaf> leaves;
  leaves.reserve(values.size());
  for (const XmlValue& value : values) leaves.push_back(LeafOf(segment, value));
  TiXmlElement element(segment);
  AppendLeaves(element, leaves, 0, leaves.size(), 0);
  AppendCopy(parent, element);
}

std::string CompactText(const TiXmlDocument& document) {
  TiXmlPrinter printer;
  printer.SetIndent("");
  printer.SetLineBreak("");
  document.Accept(&printer);
  return printer.Str();
}

}  // namespace hl7xml
