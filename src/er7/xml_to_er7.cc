// CHL7XML::XML2HL7: an XML message encoded as ER7 segment lines, closed by the end block.
#include <array>
#include <bitset>
#include <string>

#include "HL7XML.h"
#include "core/empty_on_failure.h"
#include "core/er7_format.h"
#include "core/placed_values.h"
#include "core/received_tree.h"
#include "core/text.h"
#include "er7/segment_line.h"

namespace hl7xml {
namespace {

// Texts of child elements at the places their names number, joined by separator. A child whose
// name ends in no number takes the place after the child before it; a child beyond the last
// place, or at a place taken already, is dropped.
std::string PlacedTexts(const XmlElement& parent, char separator,
                        std::string (*textOf)(const XmlElement&)) {
  PlacedValues placed;
  int previous = 0;
  for (const XmlElement& child : ChildrenOf(parent)) {
    int place = PlaceNumber(child.ValueStr());
    if (place == 0) place = previous + 1;
    previous = place;
    if (place > kMaxPlace || placed.Holds(place)) continue;
    placed.Put(place, textOf(child));
  }
  return placed.Joined(separator, separator);
}

// A component's text, or its subcomponents' texts joined by "&".
std::string ComponentText(const XmlElement& component) {
  if (!HasChildElement(component)) return OwnText(component);
  return PlacedTexts(component, kSubcomponentSeparator, OwnText);
}

// The field a field element names in this segment (1 to count), or 0.
int FieldOf(const XmlElement& field, const std::string& segmentName, int count) {
  std::string segment;
  int number = 0;
  if (!SplitFieldName(field.ValueStr(), segment, number) || segment != segmentName) return 0;
  return number <= count ? number : 0;
}

// Every field element of a segment fills its field, a second one of the same name as a
// repetition; a field of text only with a text, a field of components always.
std::string SegmentText(const XmlElement& segment) {
  const std::string name = segment.ValueStr();
  const int count = KnownFieldCount(name);
  if (count <= 0) return std::string();
  std::array<std::string, kMaxKnownFieldCount> values;
  std::bitset<kMaxKnownFieldCount> filled;
  for (const XmlElement& field : ChildrenOf(segment)) {
    const int number = FieldOf(field, name, count);
    if (number == 0) continue;
    std::string value = HasChildElement(field)
                            ? PlacedTexts(field, kComponentSeparator, ComponentText)
                            : OwnText(field);
    if (value.empty() && !HasChildElement(field)) continue;
    std::string& kept = values[number - 1];
    if (filled[number - 1]) {
      kept += kRepetitionSeparator;
      kept += value;
    } else {
      kept = std::move(value);
      filled[number - 1] = true;
    }
  }
  SegmentLine line(name);
  for (int i = 0; i < count; ++i) {
    if (filled[i]) line.FillBorrowed(i + 1, values[i]);
  }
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
