// CHL7XML's XML segment builders and the XML message builders that join their segments.
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "core/empty_on_failure.h"
#include "core/er7_format.h"
#include "core/record_map.h"
#include "core/result_buffer.h"
#include "core/segment_values.h"
#include "core/text.h"
#include "xml/xml_tree.h"

namespace hl7xml {
namespace {

using Values = std::vector<XmlValue>;

// The marker of InsertFields for a component that gets its subcomponent afterwards.
constexpr const char* kNodeMarker = "NODE";

// The record fields that an ORU^R01 segment carries, in the table's order.
Values ResultValues(const char* segment, const _HL7SamInfo& sample) {
  // The table behind ResultFieldsOf decides which fields go out and where; this loop only pairs
  // them with the record's texts. A segment with no entries gives an empty list, which Joined
  // accepts.
  Values values;
  for (const SampleField& carried : ResultFieldsOf(segment)) {
    // The nullIfEmpty flag travels with the value, so the treatment of an empty text is chosen per
    // field in the table and not here.
    values.push_back(
        {carried.field, carried.xmlPath, FieldText(sample, carried.ref), carried.nullIfEmpty});
  }
  return values;
}

// Keeps the order: the values of first, then those of second, with no sorting by field number and
// no check for duplicates. Both lists come by value, so a temporary is moved in while a named list
// such as varying is copied and stays usable.
Values Joined(Values first, Values second) {
  first.insert(first.end(), std::make_move_iterator(second.begin()),
               std::make_move_iterator(second.end()));
  return first;
}

// N is deduced from the array, so a table can grow without a separate count to keep in step; a
// plain pointer does not compile here.
template <std::size_t N>
Values Fixed(const FixedValue (&values)[N]) {
  Values fixed;
  // Only three members are given, so a constant gets the default nullIfEmpty of XmlValue.
  for (const FixedValue& value : values) fixed.push_back({value.field, value.xmlPath, value.text});
  return fixed;
}

void AppendHeader(XmlWriter& parent, const std::string& type, const std::string& event) {
  // Entries that repeat a field number are components of one field: type and event both go below
  // field 9. The time is read on each call, so two messages built from the same arguments can
  // differ here.
  const Values varying = {{1, "", std::string(1, kFieldSeparator)},
                          {7, "TS.1", LocalTimestamp()},
                          {9, "CM_MSG_TYPE.1", type},
                          {9, "CM_MSG_TYPE.2", event},
                          {10, "", "1"}};
  WriteSegment(parent, "MSH", Joined(varying, Fixed(kHeaderValues)));
}

void AppendPatient(XmlWriter& parent, const _HL7SamInfo& sample, int setId) {
  // The set ID comes from the caller and the rest from the record; the doubled braces make a list
  // of one value.
  WriteSegment(parent, "PID", Joined({{1, "", Decimal(setId)}}, ResultValues("PID", sample)));
}

void AppendOrder(XmlWriter& parent, const _HL7SamInfo& sample, int setId) {
  // Three sources make up the segment: the caller's number, the constants of kOrderValues and then
  // the record's own OBR fields.
  const Values numbered = Joined({{1, "", Decimal(setId)}}, Fixed(kOrderValues));
  WriteSegment(parent, "OBR", Joined(numbered, ResultValues("OBR", sample)));
}

// The order values that the standard and the quality-control results share.
Values FixedOrderStart() {
  // Joined takes two lists, so the calls are nested: fields 1 to 3, then kOrderValues, then field
  // 7. The callers add only fields from 9 upwards, which keeps their literals apart from the ones
  // set here.
  return Joined(Joined({{1, "", "1"}, {2, "EI.1", "6"}, {3, "EI.1", "ALT"}}, Fixed(kOrderValues)),
                {{7, "TS.1", "20060520153045"}});
}

void AppendStandardOrder(XmlWriter& parent) {
  // No record is involved: the literals go out as they stand. A path with a slash, such as
  // SPS.1/CE.1, names two levels, a subcomponent inside a component of the field.
  WriteSegment(parent, "OBR",
               Joined(FixedOrderStart(), {{9, "CQ.1", "8"},          {11, "", "3"},
                                          {12, "CE.1", "1"},         {12, "CE.2", "2"},
                                          {12, "CE.3", "3"},         {12, "CE.4", "4"},
                                          {12, "CE.5", "5"},         {13, "", "WATER"},
                                          {14, "TS.1", "1111"},      {14, "TS.2", "2222"},
                                          {14, "TS.3", "3333"},      {15, "SPS.1/CE.1", "20120101"},
                                          {15, "SPS.2", "20120101"}, {15, "SPS.3", "20120101"},
                                          {16, "XCN.1", "0.00"},     {16, "XCN.2/FN.1", "1.00"},
                                          {16, "XCN.3", "2.00"},     {17, "XTN.1", "L"},
                                          {17, "XTN.2", "L"},        {17, "XTN.3", "L"}}));
}

void AppendQualityControlOrder(XmlWriter& parent) {
  // Differs from the standard order in more than its texts: it has no fields 9 and 16, and field
  // 12 stops at CE.2.
  WriteSegment(parent, "OBR",
               Joined(FixedOrderStart(), {{11, "", "2"},
                                          {12, "CE.1", "1"},
                                          {12, "CE.2", "2"},
                                          {13, "", "QUAL"},
                                          {14, "TS.1", "1111"},
                                          {14, "TS.2", "2222"},
                                          {15, "SPS.1/CE.1", "20120101"},
                                          {15, "SPS.2", "20120101"},
                                          {17, "XTN.1", "L"},
                                          {17, "XTN.2", "L"}}));
}

// OBX.1 counts from 1; an index outside Items gives an item with every field empty.
void AppendObservation(XmlWriter& parent, const _HL7SamInfo& sample, int index) {
  // The index is widened before 1 is added, because INT_MAX + 1 would overflow an int: index 0
  // gives "1" and 2147483647 gives "2147483648". ReadResult opens a new item at OBX.1, so that
  // field has to reach the message ahead of the item's other fields. The observation time is read
  // with the size of its array as the limit.
  Values values =
      Joined({{1, "", std::to_string(static_cast<long long>(index) + 1)},
              {14, "TS.1", BoundedText(sample.ObservationTime, sizeof sample.ObservationTime)}},
             Fixed(kObservationValues));
  const _HL7ItemInfo& item = ItemAt(sample, index);
  for (const ItemField& carried : kItemFields) {
    // A null xmlComponent means that the value is the field's own text; it becomes the empty path,
    // since a string must not be built from a null pointer.
    values.push_back({carried.obxField, carried.xmlComponent ? carried.xmlComponent : "",
                      FieldText(item, carried.field), carried.nullIfEmpty});
  }
  // The OBX fields held by the record itself, not by an item, are repeated in the segment of each
  // item.
  WriteSegment(parent, "OBX", Joined(values, ResultValues("OBX", sample)));
}

void AppendAcceptance(XmlWriter& parent) {
  WriteSegment(parent, "MSA",
               {{1, "", kAcceptedCode}, {2, "", "2"}, {3, "", kAcceptedText}, {6, "CE.1", "0"}});
}

void AppendQuery(XmlWriter& parent, int queryId, const std::string& sampleId) {
  // The sample ID is placed in a component because ReadQuery takes QRD.8 from the field's children
  // only; as the field's own text it would not be read back.
  const Values varying = {
      {1, "TS.1", LocalTimestamp()}, {4, "", Decimal(queryId)}, {8, "XCN.1", sampleId}};
  WriteSegment(parent, "QRD", Joined(varying, Fixed(kQueryValues)));
}

void AppendFilter(XmlWriter& parent, const std::string& startTime, const std::string& endTime) {
  // Both times sit in a TS.1 component for the same reason: ReadQuery skips text placed directly
  // in QRF.2 or QRF.3.
  const Values times = {{2, "TS.1", startTime}, {3, "TS.1", endTime}};
  WriteSegment(parent, "QRF", Joined(times, Fixed(kFilterValues)));
}

void AppendError(XmlWriter& parent) { WriteSegment(parent, "ERR", Fixed(kErrorValues)); }

void AppendQueryAck(XmlWriter& parent, const std::string& status) {
  // The status is the field's own text, with an empty path: ReadQueryAck ignores a QAK.2 that has
  // child elements.
  WriteSegment(parent, "QAK", Joined(Fixed(kQueryAckValues), {{2, "", status}}));
}

void AppendDisplay(XmlWriter& parent, int lineNumber, const std::string& text) {
  // The line number must be direct, non-empty text, since that is what opens a line in
  // DisplayLines; the text then arrives as a component of DSP.3.
  WriteSegment(parent, "DSP", {{1, "", Decimal(lineNumber)}, {3, "CE.1", text}});
}

// The six item fields as the components CE.1 to CE.6 of DSP.3.
void AppendItemDisplay(XmlWriter& parent, int lineNumber, const _HL7ItemInfo& item) {
  Values values = {{1, "", Decimal(lineNumber)}};
  // A number up to kLastSampleDataLine belongs to the scalar fields, so the item is left out and
  // the segment carries its line number alone.
  if (lineNumber > kLastSampleDataLine) {
    for (int k = 0; k < kItemFieldCount; ++k) {
      // Table entry k becomes component k + 1: entry 0 is CE.1 and entry 5 is CE.6. DisplayLines
      // goes back from the digits of the name to the same entry, so the order of kItemFields is
      // part of the message format.
      values.push_back({3, "CE." + Decimal(k + 1), FieldText(item, kItemFields[k].field)});
    }
  }
  WriteSegment(parent, "DSP", values);
}

void AppendContinuation(XmlWriter& parent, const std::string& pointer) {
  WriteSegment(parent, "DSC", {{1, "", pointer}});
}

// A message document: its root, filled by appendSegments, printed in one line and framed.
template <typename AppendSegments>
const char* FramedMessage(const std::string& rootName, AppendSegments appendSegments) {
  CompactTextWriter message;
  message.Open(rootName);
  appendSegments(message);
  // The root has to be closed before Written is read, or the text would lack its end tag.
  message.Close();
  return NewFramedXmlBuffer(message.Written());
}

void AppendObservations(XmlWriter& root, const _HL7SamInfo& sample) {
  // The limit is UsedItemCount and not the raw ItemCount of the record; with a count of 0 the
  // message simply has no OBX.
  for (int i = 0; i < UsedItemCount(sample); ++i) AppendObservation(root, sample, i);
}

// DSP lines 1 to 17 with the scalar fields; line 17 counts the item lines that follow.
void AppendSampleDisplays(XmlWriter& root, const _HL7SamInfo& sample) {
  for (int n = 1; n <= kSampleLineCount; ++n) {
    AppendDisplay(root, n,
                  n == kItemCountLine ? Decimal(UsedItemCount(sample))
                                      : FieldText(sample, kSampleLines[n - 1]));
  }
}

void AppendItemDisplays(XmlWriter& root, const _HL7SamInfo& sample) {
  for (int i = 0; i < UsedItemCount(sample); ++i) {
    // Items is indexed directly here, without ItemAt, so this relies on UsedItemCount never
    // exceeding the array. Item 0 gets the number kFirstItemLine, the next one the number after
    // it.
    AppendItemDisplay(root, kFirstItemLine + i, sample.Items[i]);
  }
}

// MSA, ERR and QAK: how the query acknowledgement and the query response both answer.
void AppendQueryAnswer(XmlWriter& root, const std::string& status) {
  AppendAcceptance(root);
  AppendError(root);
  AppendQueryAck(root, status);
}

bool IsNameCharacter(char c) {
  // Spelled out as ASCII ranges, so the result does not depend on the locale and a negative char
  // is simply refused. A digit or a dot may come first in the event, because the type and "_"
  // stand before it in the name.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// The root of an answer: its type, "_" and the caller's trigger event, of any length; the type
// alone when the event holds a character that an element name cannot (the event still stands
// in MSH.9).
std::string AnswerRootName(const char* type, const std::string& event) {
  // With type ACK, the event "R01" gives ACK_R01 and "R 1" gives ACK. An empty event passes the
  // test too and gives "ACK_".
  if (!std::all_of(event.begin(), event.end(), IsNameCharacter)) return type;
  return std::string(type) + "_" + event;
}

// Runs append on parent unless it is null; a failed allocation appends nothing.
template <typename Append>
void AppendTo(TiXmlElement* parent, Append append) noexcept {
  // The function is noexcept, so an exception that EmptyOnFailure let through would end the
  // program.
  EmptyOnFailure<void>([&] {
    if (parent != nullptr) append(*parent);
  });
}

// AppendTo for a segment member: the segment goes below the caller's element.
template <typename Append>
void AppendSegmentTo(TiXmlElement* parent, Append append) noexcept {
  AppendTo(parent, [&](TiXmlElement& element) {
    // The Append functions know only the XmlWriter interface, so the same code serves this writer,
    // which adds to a caller's tree, and the CompactTextWriter of FramedMessage, which produces
    // text.
    TreeWriter writer(element);
    append(writer);
  });
}

}  // namespace
}  // namespace hl7xml

using hl7xml::AnswerRootName;
using hl7xml::AppendSegmentTo;
using hl7xml::AppendTo;
using hl7xml::ArgumentText;
using hl7xml::EmptyOnFailure;
using hl7xml::FramedMessage;
using hl7xml::XmlWriter;

void CHL7XML::InsertFields(TiXmlElement* parent, const char* name, const char* value) {
  AppendTo(parent, [&](TiXmlElement& element) {
    // Copied before the element is opened, so a failed allocation at this point leaves the
    // caller's tree untouched.
    const std::string text = ArgumentText(value);
    hl7xml::TreeWriter writer(element);
    writer.Open(ArgumentText(name));
    // For "NODE" the element is left without text, ready for the caller to put a child in it; the
    // word itself can therefore not be written as a value.
    if (text != hl7xml::kNodeMarker) writer.Text(hl7xml::NullIfEmpty(text));
    writer.Close();
  });
}

void CHL7XML::MSHSegXML(TiXmlElement* parent, const char* messageType, const char* triggerEvent) {
  AppendSegmentTo(parent, [&](XmlWriter& root) {
    hl7xml::AppendHeader(root, ArgumentText(messageType), ArgumentText(triggerEvent));
  });
}

void CHL7XML::PIDSegXML(TiXmlElement* parent, _HL7SamInfo sample, int setId) {
  // The record is this call's own copy. The lambda refers to it without copying again, which holds
  // because it runs before the function returns.
  AppendSegmentTo(parent, [&](XmlWriter& root) { hl7xml::AppendPatient(root, sample, setId); });
}

void CHL7XML::OBRSAMSegXML(TiXmlElement* parent, _HL7SamInfo sample, int setId) {
  AppendSegmentTo(parent, [&](XmlWriter& root) { hl7xml::AppendOrder(root, sample, setId); });
}

void CHL7XML::OBRSTDSegXML(TiXmlElement* parent) {
  AppendSegmentTo(parent, [](XmlWriter& root) { hl7xml::AppendStandardOrder(root); });
}

void CHL7XML::OBRQCSegXML(TiXmlElement* parent) {
  AppendSegmentTo(parent, [](XmlWriter& root) { hl7xml::AppendQualityControlOrder(root); });
}

void CHL7XML::OBXSegXML(TiXmlElement* parent, _HL7SamInfo sample, int itemIndex) {
  // itemIndex counts from 0, unlike the set IDs and line numbers of the other members: index 2
  // writes OBX.1 as 3.
  AppendSegmentTo(parent,
                  [&](XmlWriter& root) { hl7xml::AppendObservation(root, sample, itemIndex); });
}

void CHL7XML::MSASegXML(TiXmlElement* parent) {
  AppendSegmentTo(parent, [](XmlWriter& root) { hl7xml::AppendAcceptance(root); });
}

void CHL7XML::QRDSegXML(TiXmlElement* parent, int queryId, char* sampleId) {
  AppendSegmentTo(
      parent, [&](XmlWriter& root) { hl7xml::AppendQuery(root, queryId, ArgumentText(sampleId)); });
}

void CHL7XML::QRFSegXML(TiXmlElement* parent, const char* startTime, const char* endTime) {
  AppendSegmentTo(parent, [&](XmlWriter& root) {
    hl7xml::AppendFilter(root, ArgumentText(startTime), ArgumentText(endTime));
  });
}

void CHL7XML::ERRSegXML(TiXmlElement* parent) {
  AppendSegmentTo(parent, [](XmlWriter& root) { hl7xml::AppendError(root); });
}

void CHL7XML::QAKSegXML(TiXmlElement* parent, const char* queryResponseStatus) {
  AppendSegmentTo(parent, [&](XmlWriter& root) {
    hl7xml::AppendQueryAck(root, ArgumentText(queryResponseStatus));
  });
}

void CHL7XML::DSPSegXMLSAM(TiXmlElement* parent, int lineNumber, char* text) {
  AppendSegmentTo(parent, [&](XmlWriter& root) {
    hl7xml::AppendDisplay(root, lineNumber, ArgumentText(text));
  });
}

void CHL7XML::DSPSegXMLResult(TiXmlElement* parent, int lineNumber, _HL7ItemInfo item) {
  AppendSegmentTo(parent,
                  [&](XmlWriter& root) { hl7xml::AppendItemDisplay(root, lineNumber, item); });
}

void CHL7XML::DSCSegXML(TiXmlElement* parent, char* continuationPointer) {
  AppendSegmentTo(parent, [&](XmlWriter& root) {
    hl7xml::AppendContinuation(root, ArgumentText(continuationPointer));
  });
}

const char* CHL7XML::ORU_R01SAMmsgXML(_HL7SamInfo sample, int setId) {
  return EmptyOnFailure<const char*>([&] {
    // The set ID goes into both PID.1 and OBR.1, while the OBX segments are numbered by item. The
    // root name and the header's type and event are given separately and have to be kept in
    // agreement.
    return FramedMessage("ORU_R01", [&](XmlWriter& root) {
      hl7xml::AppendHeader(root, "ORU", "R01");
      hl7xml::AppendPatient(root, sample, setId);
      hl7xml::AppendOrder(root, sample, setId);
      hl7xml::AppendObservations(root, sample);
    });
  });
}

const char* CHL7XML::ORU_R01STDmsgXML() {
  return EmptyOnFailure<const char*>([] {
    return FramedMessage("ORU_R01", [](XmlWriter& root) {
      hl7xml::AppendHeader(root, "ORU", "R01");
      hl7xml::AppendStandardOrder(root);
    });
  });
}

const char* CHL7XML::ORU_R01QCmsgXML() { return ORU_R01STDmsgXML(); }

const char* CHL7XML::ACKmsgXML(const char* triggerEvent) {
  return EmptyOnFailure<const char*>([&] {
    // Converted once and used twice: AnswerRootName may drop it from the root, but MSH.9 receives
    // it unchanged.
    const std::string event = ArgumentText(triggerEvent);
    return FramedMessage(AnswerRootName("ACK", event), [&](XmlWriter& root) {
      hl7xml::AppendHeader(root, "ACK", event);
      hl7xml::AppendAcceptance(root);
    });
  });
}

const char* CHL7XML::QRY_Q02msgXML(int queryId, char* sampleId, const char* startTime,
                                   const char* endTime) {
  return EmptyOnFailure<const char*>([&] {
    return FramedMessage("QRY_Q02", [&](XmlWriter& root) {
      hl7xml::AppendHeader(root, "QRY", "Q02");
      hl7xml::AppendQuery(root, queryId, ArgumentText(sampleId));
      hl7xml::AppendFilter(root, ArgumentText(startTime), ArgumentText(endTime));
    });
  });
}

// The trigger event names the root only: MSH.9 always says QCK^Q02.
const char* CHL7XML::QCK_Q02msgXML(const char* triggerEvent, const char* queryResponseStatus) {
  return EmptyOnFailure<const char*>([&] {
    // A trigger event "Q01" gives the root QCK_Q01 above an MSH.9 of QCK and Q02.
    return FramedMessage(AnswerRootName("QCK", ArgumentText(triggerEvent)), [&](XmlWriter& root) {
      hl7xml::AppendHeader(root, "QCK", "Q02");
      hl7xml::AppendQueryAnswer(root, ArgumentText(queryResponseStatus));
    });
  });
}

const char* CHL7XML::DSR_Q03msgXML(int queryId, const char* queryResponseStatus, char* sampleId,
                                   _HL7SamInfo sample, const char* startTime, const char* endTime) {
  return EmptyOnFailure<const char*>([&] {
    // The name must stay exactly DSR_Q03, because ReadResponse rejects a message with another
    // root.
    return FramedMessage("DSR_Q03", [&](XmlWriter& root) {
      hl7xml::AppendHeader(root, "DSR", "Q03");
      hl7xml::AppendQueryAnswer(root, ArgumentText(queryResponseStatus));
      hl7xml::AppendQuery(root, queryId, ArgumentText(sampleId));
      hl7xml::AppendFilter(root, ArgumentText(startTime), ArgumentText(endTime));
      // The scalar lines must come before the items: the reader tells them apart by counting lines
      // from the start of the message.
      hl7xml::AppendSampleDisplays(root, sample);
      hl7xml::AppendItemDisplays(root, sample);
      // The continuation pointer is the query ID again, the same number as in QRD.4.
      hl7xml::AppendContinuation(root, hl7xml::Decimal(queryId));
    });
  });
}
