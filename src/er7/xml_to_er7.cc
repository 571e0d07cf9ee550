// CHL7XML::XML2HL7: an XML message encoded as ER7 segment lines, closed by the end block.
#include <string>

#include "HL7XML.h"
#include "core/empty_on_failure.h"
#include "core/er7_format.h"
#include "core/received_tree.h"
#include "er7/segment_line.h"

namespace hl7xml {
namespace {

// Texts of child elements joined by separator.
std::string JoinedTexts(const XmlElement& parent, char separator,
                        std::string (*textOf)(const XmlElement&)) {
  std::string joined;
  bool first = true;
  for (const XmlElement& child : ChildrenOf(parent)) {
    if (!first) joined += separator;
    joined += textOf(child);
    first = false;
  }
  return joined;
}

// A component's text, or its subcomponents' texts joined by "&".
std::string ComponentText(const XmlElement& component) {
  if (!HasChildElement(component)) return OwnText(component);
  return JoinedTexts(component, kSubcomponentSeparator, OwnText);
}

// A field of text fills its place only with a text; a field of components always does.
void FillField(SegmentLine& line, const XmlElement& field) {
  if (HasChildElement(field)) {
    line.FillPlaceholder(field.ValueStr(), JoinedTexts(field, kComponentSeparator, ComponentText));
    return;
  }
  const std::string text = OwnText(field);
  if (!text.empty()) line.FillPlaceholder(field.ValueStr(), text);
}

std::string SegmentText(const XmlElement& segment) {
  SegmentLine line(segment.ValueStr());
  for (const XmlElement& field : ChildrenOf(segment)) FillField(line, field);
  return line.Text();
}

std::string Er7FromXml(const std::string& xml) {
  const ReceivedTree tree(xml.c_str());
  if (!tree.HasRoot()) return std::string();
  std::string message;
  for (const XmlElement& segment : ChildrenOf(tree.Root())) message += SegmentText(segment);
  message += kEndBlock;
  return message;
}

}  // namespace
}  // namespace hl7xml

std::string CHL7XML::XML2HL7(std::string xml) {
  return hl7xml::EmptyOnFailure<std::string>([&] { return hl7xml::Er7FromXml(xml); });
}
