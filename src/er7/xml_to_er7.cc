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
  const int place = PlaceNumber(child.Name());
  return place != 0 ? place : previous + 1;
}

// Appends an element's text (its own, or its children's joined) to out.
using AppendText = void (*)(const XmlElement&, std::string&);

void AppendOwnText(const XmlElement& element, std::string& out) { out += element.Text(); }

// AppendPlacedTexts for children whose places come in any order.
void AppendPlacedTextsOutOfOrder(const XmlElement& parent, char separator, AppendText appendText,
                                 std::string& out) {
  PlacedValues placed;
  int previous = 0;
  for (const XmlElement& child : ChildrenOf(parent)) {
    const int place = PlaceOf(child, previous);
    previous = place;
    if (place > kMaxPlace || placed.Holds(place)) continue;
    std::string text;
    appendText(child, text);
    placed.Put(place, std::move(text));
  }
  out += placed.Joined(separator, separator);
}

// Appends the texts of child elements at the places their names number, joined by separator. A
// child whose name ends in no number takes the place after the child before it; a child beyond
// the last place, or at a place taken already, is dropped.
void AppendPlacedTexts(const XmlElement& parent, char separator, AppendText appendText,
                       std::string& out) {
  // Children come in the order of their places as a rule: they are joined as they come.
  const std::size_t start = out.size();
  int previous = 0, last = 0;
  for (const XmlElement& child : ChildrenOf(parent)) {
    const int place = PlaceOf(child, previous);
    previous = place;
    if (place > kMaxPlace || place == last) continue;
    if (place < last) {
      out.resize(start);
      return AppendPlacedTextsOutOfOrder(parent, separator, appendText, out);
    }
    out.append(static_cast<std::size_t>(place - (last == 0 ? 1 : last)), separator);
    appendText(child, out);
    last = place;
  }
}

// A component's text, or its subcomponents' texts joined by "&".
void AppendComponentText(const XmlElement& component, std::string& out) {
  if (!HasChildElement(component)) return AppendOwnText(component, out);
  AppendPlacedTexts(component, kSubcomponentSeparator, AppendOwnText, out);
}

// The field a field element names in this segment (1 to count), or 0: its name is the segment
// name, a dot and the number.
int FieldOf(const XmlElement& field, std::string_view segmentName, int count) {
  const std::string_view name = field.Name();
  const std::size_t dot = segmentName.size();
  if (name.size() <= dot + 1 || name[dot] != '.') return 0;
  for (std::size_t i = 0; i < dot; ++i) {  // names are short: a loop beats a call
    if (name[i] != segmentName[i]) return 0;
  }
  const int number = PlaceDigits(name.substr(dot + 1));  // 0 when a further dot follows
  return number <= count ? number : 0;
}

// The field values of one segment: a field of text only borrows the tree's text, one of
// components or repetitions is joined in its own string, kept from segment to segment so that
// its room is reused.
struct FieldValues {
  std::array<std::string, kMaxKnownFieldCount> joined;
  std::array<std::string_view, kMaxKnownFieldCount> values;
};

// Every field element of a segment fills its field, a second one of the same name as a
// repetition; a field of text only with a text, a field of components always. The segment's line
// goes to message.
void AppendSegment(const XmlElement& segment, FieldValues& fields, std::string& message) {
  const std::string_view name = segment.Name();
  const int count = KnownFieldCount(name);
  if (count <= 0) return;
  std::bitset<kMaxKnownFieldCount> filled;
  for (const XmlElement& field : ChildrenOf(segment)) {
    const int number = FieldOf(field, name, count);
    if (number == 0) continue;
    const bool hasComponents = HasChildElement(field);
    if (!hasComponents && field.Text().empty()) continue;
    std::string& joined = fields.joined[number - 1];
    std::string_view& value = fields.values[number - 1];
    if (!filled[number - 1] && !hasComponents) {
      value = field.Text();
      filled[number - 1] = true;
      continue;
    }
    if (!filled[number - 1]) {
      joined.clear();
      filled[number - 1] = true;
    } else {
      if (value.data() != joined.data()) joined.assign(value);  // a borrowed text repeats
      joined += kRepetitionSeparator;
    }
    if (hasComponents) {
      AppendPlacedTexts(field, kComponentSeparator, AppendComponentText, joined);
    } else {
      AppendOwnText(field, joined);
    }
    value = joined;
  }
  SegmentLine line{std::string(name)};
  for (int i = 0; i < count; ++i) {
    if (filled[i]) line.FillBorrowed(i + 1, fields.values[i]);
  }
  line.AppendTo(message);
}

std::string Er7FromXml(const std::string& xml) {
  const ReceivedTree tree(xml.c_str());
  if (!tree.HasRoot()) return std::string();
  std::string message;
  FieldValues fields;
  for (const XmlElement& segment : ChildrenOf(tree.Root())) AppendSegment(segment, fields, message);
  message += kEndBlock;
  return message;
}

}  // namespace
}  // namespace hl7xml

std::string CHL7XML::XML2HL7(std::string xml) {
  return hl7xml::EmptyOnFailure<std::string>([&] { return hl7xml::Er7FromXml(xml); });
}
