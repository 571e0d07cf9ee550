// The shape of a built XML message: segment, field, component and subcomponent elements.
#ifndef HL7XML_XML_XML_TREE_H_
#define HL7XML_XML_XML_TREE_H_

#include <tinyxml.h>

#include <string>
#include <vector>

namespace hl7xml {

// The text written for an empty value wherever an empty element would not do.
constexpr const char* kNullText = "null";

// text, or "null" when it is empty.
std::string NullIfEmpty(const std::string& text);

// Appends a copy of child (with its subtree) as the last child of parent.
void AppendCopy(TiXmlNode& parent, const TiXmlNode& child);

// Appends <name>text</name>; an empty text still gives the element its (empty) text child.
void AppendTextElement(TiXmlNode& parent, const std::string& name, const std::string& text);

// One value of a segment: field number, component path below the field element ("" for direct
// text, "CX.1", or "XPN.1/FN.1" for a subcomponent) and the text. A value at a component path
// is written "null" when empty; a direct text only when nullIfEmpty says so.
struct XmlValue {
  int field;
  std::string path;
  std::string text;
  bool nullIfEmpty = false;
};

// Appends the segment element holding values in their order: consecutive values of one field
// share its field element, consecutive values of one component share the component element.
// Throws only what an allocation throws; parent is then unchanged.
void AppendSegment(TiXmlNode& parent, const std::string& segment,
                   const std::vector<XmlValue>& values);

// The document in one line: no indent, no line breaks, text escaped by the DOM library.
std::string CompactText(const TiXmlDocument& document);

}  // namespace hl7xml

#endif  // HL7XML_XML_XML_TREE_H_
