// CHL7XML::XML2HL7: an XML message encoded as ER7 segment lines, closed by the end block.
#include <string>

#include "HL7XML.h"
#include "core/empty_on_failure.h"
#include "core/er7_format.h"
#include "core/xml_segments.h"
#include "core/xml_walk.h"
#include "er7/segment_line.h"

namespace hl7xml {
namespace {

// Texts of child elements joined by separator.
std::string JoinedTexts(const TiXmlElement& parent, char separator,
                        std::string (*textOf)(const TiXmlElement&)) {
  std::string joined;
  bool first = true;
  for (const TiXmlElement& child : ChildElements(parent)) {
    if (!first) joined += separator;
    joined += textOf(child);
    first = false;
  }
  return joined;
}

// A component's text, or its subcomponents' texts joined by "&".
std::string ComponentText(const TiXmlElement& component) {
  if (!HasChildElement(component)) return OwnText(component);
  return JoinedTexts(component, kSubcomponentSeparator, OwnText);
}

// A field of text fills its place only with a text; a field of components always does.
void FillField(SegmentLine& line, const TiXmlElement& field) {
  if (HasChildElement(field)) {
    line.FillPlaceholder(field.ValueStr(), JoinedTexts(field, kComponentSeparator, ComponentText));
    return;
  }
  const std::string text = OwnText(field);
  if (!text.empty()) line.FillPlaceholder(field.ValueStr(), text);
}

std::string SegmentText(const TiXmlElement& segment) {
  SegmentLine line(segment.ValueStr());
  for (const TiXmlElement& field : ChildElements(segment)) FillField(line, field);
  return line.Text();
}

std::string Er7FromXml(const std::string& xml) {
  bool hasRoot = false;
  std::string message;
  ReadSegments(
      xml.c_str(), [&](const std::string&) { return hasRoot = true; },
      [&](const TiXmlElement& segment) {
        message += SegmentText(segment);
        return true;
      });
  if (hasRoot) message += kEndBlock;
  return message;
}

}  // namespace
}  // namespace hl7xml

std::string CHL7XML::XML2HL7(std::string xml) {
  return hl7xml::EmptyOnFailure<std::string>([&] { return hl7xml::Er7FromXml(xml); });
}
