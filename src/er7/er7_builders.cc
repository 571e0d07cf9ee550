// CHL7XML's ER7 segment builders and the ER7 message builders that join their lines.
#include <string>
#include <utility>

#include "HL7XML.h"
#include "core/empty_on_failure.h"
#include "core/er7_format.h"
#include "core/record_map.h"
#include "core/result_buffer.h"
#include "core/segment_values.h"
#include "core/text.h"
#include "er7/segment_line.h"

namespace hl7xml {
namespace {

constexpr int kNoError = 0;

// The constant values of a segment; the values of one field are joined as its components.
template <std::size_t N>
void FillFixed(SegmentLine& line, const FixedValue (&values)[N]) {
  for (std::size_t i = 0; i < N;) {
    const int field = values[i].field;
    if (i + 1 == N || values[i + 1].field != field) {
      line.FillBorrowed(field, values[i++].text);
      continue;
    }
    std::string text = values[i].text;
    for (++i; i < N && values[i].field == field; ++i) {
      text += kComponentSeparator;
      text += values[i].text;
    }
    line.Fill(field, text);
  }
}

// A record field into a line: a text field is borrowed from the record, an integer's digits
// are copied.
template <typename Record>
void FillRecordField(SegmentLine& line, int field, const Record& record, FieldRef ref) {
  const FieldValue value(record, ref);
  if (ref.isInteger) {
    line.Fill(field, value);
  } else {
    line.FillBorrowed(field, value);
  }
}

std::string FillerOrderNo(const _HL7SamInfo& sample) {
  return BoundedText(sample.FillerOrderNo, sizeof sample.FillerOrderNo);
}

// A line of an ORU^R01 segment holding the record fields that the segment carries.
SegmentLine ResultLine(const char* segment, const _HL7SamInfo& sample) {
  SegmentLine line(segment);
  for (const SampleField& carried : ResultFieldsOf(segment)) {
    FillRecordField(line, carried.field, sample, carried.ref);
  }
  return line;
}

SegmentLine HeaderLine(const std::string& type, const std::string& event,
                       const std::string& controlId) {
  SegmentLine line("MSH");
  line.Fill(1, "");  // the bar after the name is MSH-1
  FillFixed(line, kHeaderValues);
  line.Fill(7, LocalTimestamp());
  line.Fill(9, type + kComponentSeparator + event);
  line.Fill(10, controlId);
  return line;
}

SegmentLine PatientLine(const _HL7SamInfo& sample, int setId) {
  SegmentLine line = ResultLine("PID", sample);
  line.Fill(1, Decimal(setId));
  return line;
}

SegmentLine OrderLine(const _HL7SamInfo& sample, int setId) {
  SegmentLine line = ResultLine("OBR", sample);
  line.Fill(1, Decimal(setId));
  FillFixed(line, kOrderValues);
  return line;
}

// OBX-1 counts from 1; an index outside Items gives an item with every field empty.
SegmentLine ObservationLine(const _HL7SamInfo& sample, int index) {
  SegmentLine line = ResultLine("OBX", sample);
  line.Fill(1, std::to_string(static_cast<long long>(index) + 1));
  FillFixed(line, kObservationValues);
  const _HL7ItemInfo& item = ItemAt(sample, index);
  for (const ItemField& carried : kItemFields) {
    FillRecordField(line, carried.obxField, item, carried.field);
  }
  line.FillBorrowed(14, BoundedView(sample.ObservationTime, sizeof sample.ObservationTime));
  return line;
}

SegmentLine AckLine(const std::string& controlId, const std::string& code, const std::string& text,
                    int errorCondition) {
  SegmentLine line("MSA");
  line.Fill(1, code);
  line.Fill(2, controlId);
  line.Fill(3, text);
  line.Fill(6, Decimal(errorCondition));
  return line;
}

SegmentLine QueryLine(int queryId, const std::string& sampleId) {
  SegmentLine line("QRD");
  line.Fill(1, LocalTimestamp());
  FillFixed(line, kQueryValues);
  line.Fill(4, Decimal(queryId));
  line.Fill(8, sampleId);
  return line;
}

SegmentLine FilterLine(const std::string& startTime, const std::string& endTime) {
  SegmentLine line("QRF");
  FillFixed(line, kFilterValues);
  line.Fill(2, startTime);
  line.Fill(3, endTime);
  return line;
}

SegmentLine ErrorLine() {
  SegmentLine line("ERR");
  FillFixed(line, kErrorValues);
  return line;
}

SegmentLine QueryAckLine(const std::string& status) {
  SegmentLine line("QAK");
  FillFixed(line, kQueryAckValues);
  line.Fill(2, status);
  return line;
}

SegmentLine DisplayLine(int lineNumber, std::string text) {
  SegmentLine line("DSP");
  line.Fill(1, Decimal(lineNumber));
  line.Fill(3, std::move(text));
  return line;
}

// The six item fields as the components of DSP-3, empty ones included.
std::string ItemComponents(const _HL7ItemInfo& item) {
  std::string components;
  for (const ItemField& carried : kItemFields) {
    if (&carried != &kItemFields[0]) components += kComponentSeparator;
    components += FieldValue(item, carried.field);
  }
  return components;
}

SegmentLine ItemDisplayLine(int lineNumber, const _HL7ItemInfo& item) {
  return DisplayLine(lineNumber,
                     lineNumber > kLastSampleDataLine ? ItemComponents(item) : std::string());
}

SegmentLine ContinuationLine(const std::string& pointer) {
  SegmentLine line("DSC");
  line.Fill(1, pointer);
  return line;
}

// DSP lines 1 to 17 with the scalar fields; line 17 counts the item lines that follow.
void AppendSampleDataLines(std::string& message, const _HL7SamInfo& sample) {
  for (int n = 1; n <= kSampleLineCount; ++n) {
    DisplayLine(n, n == kItemCountLine ? Decimal(UsedItemCount(sample))
                                       : FieldText(sample, kSampleLines[n - 1]))
        .AppendTo(message);
  }
}

void AppendItemDisplayLines(std::string& message, const _HL7SamInfo& sample) {
  for (int i = 0; i < UsedItemCount(sample); ++i) {
    ItemDisplayLine(kFirstItemLine + i, sample.Items[i]).AppendTo(message);
  }
}

std::string ResultMessage(const _HL7SamInfo& sample, int setId) {
  std::string message;
  HeaderLine("ORU", "R01", FillerOrderNo(sample)).AppendTo(message);
  PatientLine(sample, setId).AppendTo(message);
  OrderLine(sample, setId).AppendTo(message);
  for (int i = 0; i < UsedItemCount(sample); ++i) ObservationLine(sample, i).AppendTo(message);
  return message;
}

std::string AckMessage(const std::string& event, const std::string& controlId,
                       const std::string& code, const std::string& text, int errorCondition) {
  std::string message;
  HeaderLine("ACK", event, controlId).AppendTo(message);
  AckLine(controlId, code, text, errorCondition).AppendTo(message);
  return message;
}

std::string QueryMessage(int queryId, const std::string& sampleId, const std::string& startTime,
                         const std::string& endTime, const std::string& controlId) {
  std::string message;
  HeaderLine("QRY", "Q02", controlId).AppendTo(message);
  QueryLine(queryId, sampleId).AppendTo(message);
  FilterLine(startTime, endTime).AppendTo(message);
  return message;
}

// MSA, ERR and QAK: how the query acknowledgement and the query response both answer.
void AppendQueryAnswerLines(std::string& message, const std::string& controlId,
                            const std::string& status) {
  AckLine(controlId, kAcceptedCode, kAcceptedText, kNoError).AppendTo(message);
  ErrorLine().AppendTo(message);
  QueryAckLine(status).AppendTo(message);
}

std::string QueryAckMessage(const std::string& controlId, const std::string& status) {
  std::string message;
  HeaderLine("QCK", "Q02", controlId).AppendTo(message);
  AppendQueryAnswerLines(message, controlId, status);
  return message;
}

std::string ResponseMessage(int queryId, const std::string& status, const std::string& sampleId,
                            const _HL7SamInfo& sample, const std::string& startTime,
                            const std::string& endTime) {
  const std::string controlId = FillerOrderNo(sample);
  std::string message;
  HeaderLine("DSR", "Q03", controlId).AppendTo(message);
  AppendQueryAnswerLines(message, controlId, status);
  QueryLine(queryId, sampleId).AppendTo(message);
  FilterLine(startTime, endTime).AppendTo(message);
  AppendSampleDataLines(message, sample);
  AppendItemDisplayLines(message, sample);
  ContinuationLine(Decimal(queryId)).AppendTo(message);
  return message;
}

// The message closed by the end block, in a result buffer ending in the frame's CR.
const char* FramedMessage(std::string message) {
  message += kEndBlock;
  return NewFramedEr7Buffer(message);
}

}  // namespace
}  // namespace hl7xml

using hl7xml::ArgumentText;
using hl7xml::EmptyOnFailure;
using hl7xml::FramedMessage;

std::string CHL7XML::MSHSegHL7(std::string messageType, std::string triggerEvent,
                               const char* messageControlId) {
  return EmptyOnFailure<std::string>([&] {
    return hl7xml::HeaderLine(messageType, triggerEvent, ArgumentText(messageControlId)).Text();
  });
}

std::string CHL7XML::PIDSegHL7(_HL7SamInfo sample, int setId) {
  return EmptyOnFailure<std::string>([&] { return hl7xml::PatientLine(sample, setId).Text(); });
}

std::string CHL7XML::OBRSAMSegHL7(_HL7SamInfo sample, int setId) {
  return EmptyOnFailure<std::string>([&] { return hl7xml::OrderLine(sample, setId).Text(); });
}

std::string CHL7XML::OBRSTDSegHL7() {
  return EmptyOnFailure<std::string>([] { return hl7xml::SegmentLine("OBR").Text(); });
}

std::string CHL7XML::OBRQCSegHL7() { return OBRSTDSegHL7(); }

std::string CHL7XML::OBXSegHL7(_HL7SamInfo sample, int itemIndex) {
  return EmptyOnFailure<std::string>(
      [&] { return hl7xml::ObservationLine(sample, itemIndex).Text(); });
}

std::string CHL7XML::MSASegHL7(const char* messageControlId, const char* acknowledgmentCode,
                               const char* textMessage, int errorCondition) {
  return EmptyOnFailure<std::string>([&] {
    return hl7xml::AckLine(ArgumentText(messageControlId), ArgumentText(acknowledgmentCode),
                           ArgumentText(textMessage), errorCondition)
        .Text();
  });
}

std::string CHL7XML::QRDSegHL7(int queryId, char* sampleId) {
  return EmptyOnFailure<std::string>(
      [&] { return hl7xml::QueryLine(queryId, ArgumentText(sampleId)).Text(); });
}

std::string CHL7XML::QRFSegHL7(const char* startTime, const char* endTime) {
  return EmptyOnFailure<std::string>(
      [&] { return hl7xml::FilterLine(ArgumentText(startTime), ArgumentText(endTime)).Text(); });
}

std::string CHL7XML::ERRSegHL7() {
  return EmptyOnFailure<std::string>([] { return hl7xml::ErrorLine().Text(); });
}

std::string CHL7XML::QAKSegHL7(const char* queryResponseStatus) {
  return EmptyOnFailure<std::string>(
      [&] { return hl7xml::QueryAckLine(ArgumentText(queryResponseStatus)).Text(); });
}

std::string CHL7XML::DSPSegHL7SAM(int lineNumber, char* text) {
  return EmptyOnFailure<std::string>(
      [&] { return hl7xml::DisplayLine(lineNumber, ArgumentText(text)).Text(); });
}

std::string CHL7XML::DSPSegHL7Result(int lineNumber, _HL7ItemInfo item) {
  return EmptyOnFailure<std::string>(
      [&] { return hl7xml::ItemDisplayLine(lineNumber, item).Text(); });
}

std::string CHL7XML::DSCSegHL7(char* continuationPointer) {
  return EmptyOnFailure<std::string>(
      [&] { return hl7xml::ContinuationLine(ArgumentText(continuationPointer)).Text(); });
}

const char* CHL7XML::ORU_R01SAMmsgHL7(_HL7SamInfo sample, int setId) {
  return EmptyOnFailure<const char*>(
      [&] { return FramedMessage(hl7xml::ResultMessage(sample, setId)); });
}

const char* CHL7XML::ORU_R01STDmsgHL7() { return ""; }

const char* CHL7XML::ORU_R01QCmsgHL7() { return ORU_R01STDmsgHL7(); }

const char* CHL7XML::ACKmsgHL7(const char* triggerEvent, char* messageControlId,
                               char* acknowledgmentCode, char* textMessage, int errorCondition) {
  return EmptyOnFailure<const char*>([&] {
    return FramedMessage(hl7xml::AckMessage(
        ArgumentText(triggerEvent), ArgumentText(messageControlId),
        ArgumentText(acknowledgmentCode), ArgumentText(textMessage), errorCondition));
  });
}

const char* CHL7XML::QRY_Q02msgHL7(int queryId, char* sampleId, const char* startTime,
                                   const char* endTime, const char* messageControlId) {
  return EmptyOnFailure<const char*>([&] {
    return FramedMessage(hl7xml::QueryMessage(queryId, ArgumentText(sampleId),
                                              ArgumentText(startTime), ArgumentText(endTime),
                                              ArgumentText(messageControlId)));
  });
}

// The trigger event names the XML document's root; ER7 text has no place for it.
const char* CHL7XML::QCK_Q02msgHL7(const char*, const char* messageControlId,
                                   const char* queryResponseStatus) {
  return EmptyOnFailure<const char*>([&] {
    return FramedMessage(
        hl7xml::QueryAckMessage(ArgumentText(messageControlId), ArgumentText(queryResponseStatus)));
  });
}

const char* CHL7XML::DSR_Q03msgHL7(int queryId, const char* queryResponseStatus, char* sampleId,
                                   _HL7SamInfo sample, const char* startTime, const char* endTime) {
  return EmptyOnFailure<const char*>([&] {
    return FramedMessage(hl7xml::ResponseMessage(queryId, ArgumentText(queryResponseStatus),
                                                 ArgumentText(sampleId), sample,
                                                 ArgumentText(startTime), ArgumentText(endTime)));
  });
}
