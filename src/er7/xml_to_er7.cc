// CHL7XML::XML2HL7: an XML message encoded as ER7 segment lines, closed by the end block.
#include <array>
#include <bitset>
#include <string>
#include <string_view>

#include "HL7XML.h"
#include "core/empty_on_failure.h"
#include "core/er7_format.h"
#include "core/placed_values.h"
#include "core/received_tree.h"
#include "er7/segment_line.h"

namespace hl7xml {
namespace {

// The place of a child: the number its name ends in, or the place after the child before it.
int PlaceOf(const XmlElement& child, int previous) {
  const int place = PlaceNumber(child.ValueStr());
  return place != 0 ? place : previous + 1;
}

// PlacedTexts for children whose places come in any order.
std::string PlacedTextsOutOfOrder(const XmlElement& parent, char separator,
                                  std::string (*textOf)(const XmlElement&)) {
  PlacedValues placed;
  int previous = 0;
  for (const XmlElement& child : ChildrenOf(parent)) {
    const int place = PlaceOf(child, previous);
    previous = place;
    if (place > kMaxPlace || placed.Holds(place)) continue;
    placed.Put(place, textOf(child));
  }
  return placed.Joined(separator, separator);
}

// Texts of child elements at the places their names number, joined by separator. A child whose
// name ends in no number takes the place after the child before it; a child beyond the last
// place, or at a place taken already, is dropped.
std::string PlacedTexts(const XmlElement& parent, char separator,
                        std::string (*textOf)(const XmlElement&)) {
  // Children come in the order of their places as a rule: they are joined as they come.
  std::string joined;
  int previous = 0, last = 0;
  for (const XmlElement& child : ChildrenOf(parent)) {
    const int place = PlaceOf(child, previous);
    previous = place;
    if (place > kMaxPlace || place == last) continue;
    if (place < last) return PlacedTextsOutOfOrder(parent, separator, textOf);
    joined.append(static_cast<std::size_t>(place - (last == 0 ? 1 : last)), separator);
    joined += textOf(child);
    last = place;
  }
  return joined;
}

// A component's text, or its subcomponents' texts joined by "&".
std::string ComponentText(const XmlElement& component) {
  if (!HasChildElement(component)) return OwnText(component);
  return PlacedTexts(component, kSubcomponentSeparator, OwnText);
}

// The field a field element names in this segment (1 to count), or 0: its name is the segment
// name, a dot and the number.
int FieldOf(const XmlElement& field, std::string_view segmentName, int count) {
  const std::string name = field.ValueStr();
  const std::size_t dot = segmentName.size();
  if (name.size() <= dot + 1 || name.compare(0, dot, segmentName) != 0 || name[dot] != '.' ||
      name.find('.', dot + 1) != std::string::npos) {
    return 0;
  }
  const int number = PlaceNumber(name);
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
