// CHL7XML's ER7 segment builders and the ER7 message builders that join their lines.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "HL7XML.h"
#include "core/empty_on_failure.h"
#include "core/er7_format.h"
#include "core/record_map.h"
#include "core/result_buffer.h"
#include "core/segment_values.h"
#include "core/text.h"
#include "er7/line_plan.h"

namespace hl7xml {
namespace {

// Writes HL7 messages in the bar-separated ER7 form, both as single segment lines and as whole
// framed messages. A plan function gives a segment's fixed layout, and a line function pairs that
// plan with views of the caller's values. The resulting Line is either turned into a string or
// written straight into a message buffer. The message functions hand FramedMessage a callable that
// lists their lines; it runs twice, so what it reads must be ready beforehand and stay unchanged.
// The CHL7XML methods are the entry points, wrapping their pointer arguments in views before
// calling these functions.
constexpr int kNoError = 0;

// The argument places of the plans below.
enum { kFirst, kSecond, kThird, kFourth };

// Each segment's plan, made once.
const LinePlan& HeaderPlan() {
  // The chained calls return a reference to the temporary plan, which is copied into the static
  // before the temporary ends. Local statics are initialised once even with several threads
  // calling, and the plan is only read afterwards.
  static const LinePlan plan = LinePlan("MSH")
                                   .Constants(kHeaderValues)
                                   .Argument(7, kFirst)    // timestamp
                                   .Argument(9, kSecond)   // type^event
                                   .Argument(10, kThird);  // control ID
  return plan;
}

const LinePlan& PatientPlan() {
  // LinePlan keeps the first source given for a field, so the set ID reaches PID-1 only as long as
  // the record table names no source for that field.
  static const LinePlan plan = LinePlan("PID").RecordFields().Argument(1, kFirst);
  return plan;
}

const LinePlan& OrderPlan() {
  // The order of the calls ranks the sources: where the record table and kOrderValues both name an
  // OBR field, the record wins. Putting Constants first would reverse that.
  static const LinePlan plan =
      LinePlan("OBR").RecordFields().Argument(1, kFirst).Constants(kOrderValues);
  return plan;
}

const LinePlan& EmptyOrderPlan() {
  // No field has a source, so the line is the name and its bars with nothing between them, and
  // writing it needs no values.
  static const LinePlan plan("OBR");
  return plan;
}

// OBX-1 counts from 1; OBX-14 is the record's observation time.
const LinePlan& ObservationPlan() {
  // Earlier sources win here too: record fields, then the set ID, the constants and the item's
  // fields. OBX-14 comes last with a hand-made reference, so it takes effect only if no call
  // before it has filled field 14.
  static const LinePlan plan =
      LinePlan("OBX")
          .RecordFields()
          .Argument(1, kFirst)
          .Constants(kObservationValues)
          .ItemFields()
          .RecordField(14, FieldRef{offsetof(_HL7SamInfo, ObservationTime),
                                    sizeof(_HL7SamInfo::ObservationTime), false});
  return plan;
}

const LinePlan& AckPlan() {
  // MSA-4 and MSA-5 get no source; they stay empty between their bars, which keeps the error
  // condition in sixth place.
  static const LinePlan plan = LinePlan("MSA")
                                   .Argument(1, kFirst)    // acknowledgment code
                                   .Argument(2, kSecond)   // control ID
                                   .Argument(3, kThird)    // text message
                                   .Argument(6, kFourth);  // error condition
  return plan;
}

const LinePlan& QueryPlan() {
  // The place of Constants matters: an entry of kQueryValues for field 1 would be ignored, while
  // one for field 4 or 8 would displace the argument set after it.
  static const LinePlan plan = LinePlan("QRD")
                                   .Argument(1, kFirst)  // timestamp
                                   .Constants(kQueryValues)
                                   .Argument(4, kSecond)  // query ID
                                   .Argument(8, kThird);  // sample ID
  return plan;
}

const LinePlan& FilterPlan() {
  static const LinePlan plan =
      LinePlan("QRF").Constants(kFilterValues).Argument(2, kFirst).Argument(3, kSecond);
  return plan;
}

const LinePlan& ErrorPlan() {
  static const LinePlan plan = LinePlan("ERR").Constants(kErrorValues);
  return plan;
}

const LinePlan& QueryAckPlan() {
  static const LinePlan plan = LinePlan("QAK").Constants(kQueryAckValues).Argument(2, kFirst);
  return plan;
}

const LinePlan& DisplayPlan() {
  static const LinePlan plan = LinePlan("DSP").Argument(1, kFirst).Argument(3, kSecond);
  return plan;
}

const LinePlan& ItemDisplayPlan() {
  // Same segment as DisplayPlan, but DSP-3 is read from an item, so a line of this plan must have
  // values.item set.
  static const LinePlan plan = LinePlan("DSP").Argument(1, kFirst).ItemComponents(3);
  return plan;
}

const LinePlan& ContinuationPlan() {
  static const LinePlan plan = LinePlan("DSC").Argument(1, kFirst);
  return plan;
}

// A line: its plan and what it is written from.
struct Line {
  // Refers to one of the static plans above, so copying a Line never leaves it without its plan.
  const LinePlan& plan;
  // Holds pointers and views only. The record, strings and Digits behind them must live until the
  // line is written; a temporary made in the same full expression that consumes the Line lasts
  // just long enough.
  LineValues values;
};

std::string LineText(const Line& line) { return line.plan.Text(line.values); }

// The view points into the sample's own array, so the sample must outlive each line built from it.
std::string_view FillerOrderNo(const _HL7SamInfo& sample) {
  return BoundedView(sample.FillerOrderNo, sizeof sample.FillerOrderNo);
}

// The timestamp and MSH-9 that a header line borrows.
struct HeaderTexts {
  // Joins type and event into one text, for example ORU and R01 into ORU^R01, because a plan
  // copies an argument into its field as it stands.
  HeaderTexts(std::string_view type, std::string_view event)
      : timestamp(LocalTimestamp()), messageType(std::string(type) + kComponentSeparator) {
    messageType += event;
  }
  std::string timestamp;
  std::string messageType;
};

// The position in the inner braces is the argument place: timestamp, messageType and controlId are
// kFirst, kSecond and kThird of HeaderPlan and land in MSH-7, MSH-9 and MSH-10.
Line HeaderLine(const HeaderTexts& texts, std::string_view controlId) {
  return {HeaderPlan(), {nullptr, nullptr, {texts.timestamp, texts.messageType, controlId}}};
}

// The set ID arrives as Digits owned by the caller, since the line keeps just a view of its
// characters. Formatting an int in here would leave that view dangling on return.
Line PatientLine(const _HL7SamInfo& sample, const Digits& setId) {
  return {PatientPlan(), {&sample, nullptr, {setId}}};
}

Line OrderLine(const _HL7SamInfo& sample, const Digits& setId) {
  return {OrderPlan(), {&sample, nullptr, {setId}}};
}

// An index outside Items gives an item with every field empty.
Line ObservationLine(const _HL7SamInfo& sample, int index, const Digits& setId) {
  return {ObservationPlan(), {&sample, &ItemAt(sample, index), {setId}}};
}

// Widened before the addition, so index 2147483647 gives 2147483648 instead of overflowing an int;
// index 0 gives 1.
Digits ObservationSetId(int index) { return Digits(static_cast<long long>(index) + 1); }

// The parameters start with the control ID but the plan's first place is the code, so the two are
// swapped when the values are filled in. Both are views, and a mix-up would compile.
Line AckLine(std::string_view controlId, std::string_view code, std::string_view text,
             const Digits& errorCondition) {
  return {AckPlan(), {nullptr, nullptr, {code, controlId, text, errorCondition}}};
}

Line QueryLine(const std::string& timestamp, const Digits& queryId, std::string_view sampleId) {
  return {QueryPlan(), {nullptr, nullptr, {timestamp, queryId, sampleId}}};
}

Line FilterLine(std::string_view startTime, std::string_view endTime) {
  return {FilterPlan(), {nullptr, nullptr, {startTime, endTime}}};
}

Line ErrorLine() { return {ErrorPlan(), {}}; }

Line QueryAckLine(std::string_view status) {
  return {QueryAckPlan(), {nullptr, nullptr, {status}}};
}

Line DisplayLine(const Digits& lineNumber, std::string_view text) {
  return {DisplayPlan(), {nullptr, nullptr, {lineNumber, text}}};
}

// DSP-3 carries the item's six fields from line 15 on; below, it stays empty.
Line ItemDisplayLine(const Digits& lineNumber, int number, const _HL7ItemInfo& item) {
  if (number <= kLastSampleDataLine) return DisplayLine(lineNumber, std::string_view());
  return {ItemDisplayPlan(), {nullptr, &item, {lineNumber}}};
}

Line ContinuationLine(std::string_view pointer) {
  return {ContinuationPlan(), {nullptr, nullptr, {pointer}}};
}

// A message's lines, closed by the end block, in a result buffer ending in the frame's CR.
// lines(visit) calls visit once per line, in order, the same way each time it is called: the
// lines are sized in a first pass and written in a second.
template <typename Lines>
const char* FramedMessage(const Lines& lines) {
  std::size_t bound = 1;  // the end block
  // A line's bound is an upper limit, not its length: a text field of the record counts with its
  // full width. The sum therefore covers whatever the second pass writes.
  lines([&bound](const Line& line) { bound += line.plan.Bound(line.values); });
  std::unique_ptr<char[]> text(new char[bound]);
  char* out = text.get();
  // Write returns the end of its line, so the next one starts right behind it. Space is not
  // checked here: a callable that gave a longer text or an extra line in this pass would run past
  // the array.
  lines([&out](const Line& line) { out = line.plan.Write(out, line.values); });
  *out++ = kEndBlock;
  // Hands on just the bytes written, without the unused tail of the array.
  return NewFramedEr7Buffer(
      std::string_view(text.get(), static_cast<std::size_t>(out - text.get())));
}

// The one setId goes into both PID-1 and OBR-1, while the OBX lines count for themselves. With
// three used items the message has six lines, and OBX-1 runs 1, 2, 3.
const char* ResultMessage(const _HL7SamInfo& sample, int setId) {
  const HeaderTexts header("ORU", "R01");
  const Digits id(setId);
  return FramedMessage([&](const auto& visit) {
    visit(HeaderLine(header, FillerOrderNo(sample)));
    visit(PatientLine(sample, id));
    visit(OrderLine(sample, id));
    for (int i = 0; i < UsedItemCount(sample); ++i) {
      visit(ObservationLine(sample, i, ObservationSetId(i)));
    }
  });
}

// The same control ID appears twice, as the message's own in MSH-10 and as the acknowledged one in
// MSA-2.
const char* AckMessage(std::string_view event, std::string_view controlId, std::string_view code,
                       std::string_view text, int errorCondition) {
  const HeaderTexts header("ACK", event);
  const Digits error(errorCondition);
  return FramedMessage([&](const auto& visit) {
    visit(HeaderLine(header, controlId));
    visit(AckLine(controlId, code, text, error));
  });
}

const char* QueryMessage(int queryId, std::string_view sampleId, std::string_view startTime,
                         std::string_view endTime, std::string_view controlId) {
  const HeaderTexts header("QRY", "Q02");
  // Read before FramedMessage starts: a clock read inside the callable could give the sizing and
  // the writing pass different texts.
  const std::string timestamp = LocalTimestamp();
  const Digits id(queryId);
  return FramedMessage([&](const auto& visit) {
    visit(HeaderLine(header, controlId));
    visit(QueryLine(timestamp, id, sampleId));
    visit(FilterLine(startTime, endTime));
  });
}

// MSA, ERR and QAK: how the query acknowledgement and the query response both answer.
template <typename Visit>
void AnswerLines(const Visit& visit, std::string_view controlId, std::string_view status) {
  // Static, so the digit for MSA-6 is formatted once and outlives the lines that view it.
  static const Digits noError(kNoError);
  visit(AckLine(controlId, kAcceptedCode, kAcceptedText, noError));
  visit(ErrorLine());
  visit(QueryAckLine(status));
}

const char* QueryAckMessage(std::string_view controlId, std::string_view status) {
  const HeaderTexts header("QCK", "Q02");
  return FramedMessage([&](const auto& visit) {
    visit(HeaderLine(header, controlId));
    AnswerLines(visit, controlId, status);
  });
}

// DSP lines 1 to 17 with the scalar fields (line 17 counts the item lines that follow), then a
// line per item.
template <typename Visit>
void DisplayLines(const Visit& visit, const _HL7SamInfo& sample) {
  for (int n = 1; n <= kSampleLineCount; ++n) {
    const Digits number(n);
    if (n == kItemCountLine) {
      // The temporary Digits lives until visit has returned, so the line's view of it is still
      // valid while being sized or written.
      visit(DisplayLine(number, Digits(UsedItemCount(sample))));
    } else {
      visit(DisplayLine(number, FieldValue(sample, kSampleLines[n - 1])));
    }
  }
  // Uses the same count as the item count line, so the number announced there equals the item
  // lines that follow.
  for (int i = 0; i < UsedItemCount(sample); ++i) {
    const int number = kFirstItemLine + i;
    // The number is passed twice: as digits for DSP-1, and as an int to compare with
    // kLastSampleDataLine.
    visit(ItemDisplayLine(Digits(number), number, sample.Items[i]));
  }
}

const char* ResponseMessage(int queryId, std::string_view status, std::string_view sampleId,
                            const _HL7SamInfo& sample, std::string_view startTime,
                            std::string_view endTime) {
  // The caller passes no control ID; the sample's filler order number serves for both MSH-10 and
  // MSA-2.
  const std::string_view controlId = FillerOrderNo(sample);
  const HeaderTexts header("DSR", "Q03");
  const std::string timestamp = LocalTimestamp();
  const Digits id(queryId);
  return FramedMessage([&](const auto& visit) {
    visit(HeaderLine(header, controlId));
    AnswerLines(visit, controlId, status);
    visit(QueryLine(timestamp, id, sampleId));
    visit(FilterLine(startTime, endTime));
    DisplayLines(visit, sample);
    // DSC-1 repeats the query ID already written in QRD-4, from the same Digits.
    visit(ContinuationLine(id));
  });
}

}  // namespace
}  // namespace hl7xml

using hl7xml::ArgumentView;
using hl7xml::Digits;
using hl7xml::EmptyOnFailure;
using hl7xml::LineText;

std::string CHL7XML::MSHSegHL7(std::string messageType, std::string triggerEvent,
                               const char* messageControlId) {
  return EmptyOnFailure<std::string>([&] {
    const hl7xml::HeaderTexts header(messageType, triggerEvent);
    return LineText(hl7xml::HeaderLine(header, ArgumentView(messageControlId)));
  });
}

std::string CHL7XML::PIDSegHL7(_HL7SamInfo sample, int setId) {
  return EmptyOnFailure<std::string>(
      [&] { return LineText(hl7xml::PatientLine(sample, Digits(setId))); });
}

std::string CHL7XML::OBRSAMSegHL7(_HL7SamInfo sample, int setId) {
  return EmptyOnFailure<std::string>(
      [&] { return LineText(hl7xml::OrderLine(sample, Digits(setId))); });
}

std::string CHL7XML::OBRSTDSegHL7() {
  // Default values are enough: the record and item pointers stay null, and a plan without sources
  // never reads them.
  return EmptyOnFailure<std::string>([] { return hl7xml::EmptyOrderPlan().Text({}); });
}

std::string CHL7XML::OBRQCSegHL7() { return OBRSTDSegHL7(); }

// itemIndex counts from 0, so index 2 writes 3 into OBX-1. Index -1 still gives a line, with 0 in
// OBX-1, the record's fields and the constants, but empty item fields.
std::string CHL7XML::OBXSegHL7(_HL7SamInfo sample, int itemIndex) {
  return EmptyOnFailure<std::string>([&] {
    return LineText(
        hl7xml::ObservationLine(sample, itemIndex, hl7xml::ObservationSetId(itemIndex)));
  });
}

std::string CHL7XML::MSASegHL7(const char* messageControlId, const char* acknowledgmentCode,
                               const char* textMessage, int errorCondition) {
  return EmptyOnFailure<std::string>([&] {
    return LineText(hl7xml::AckLine(ArgumentView(messageControlId),
                                    ArgumentView(acknowledgmentCode), ArgumentView(textMessage),
                                    Digits(errorCondition)));
  });
}

std::string CHL7XML::QRDSegHL7(int queryId, char* sampleId) {
  return EmptyOnFailure<std::string>([&] {
    // The timestamp is a temporary that the line views; it lasts because LineText copies the text
    // out within the same expression.
    return LineText(
        hl7xml::QueryLine(hl7xml::LocalTimestamp(), Digits(queryId), ArgumentView(sampleId)));
  });
}

std::string CHL7XML::QRFSegHL7(const char* startTime, const char* endTime) {
  return EmptyOnFailure<std::string>(
      [&] { return LineText(hl7xml::FilterLine(ArgumentView(startTime), ArgumentView(endTime))); });
}

std::string CHL7XML::ERRSegHL7() {
  return EmptyOnFailure<std::string>([] { return LineText(hl7xml::ErrorLine()); });
}

std::string CHL7XML::QAKSegHL7(const char* queryResponseStatus) {
  return EmptyOnFailure<std::string>(
      [&] { return LineText(hl7xml::QueryAckLine(ArgumentView(queryResponseStatus))); });
}

std::string CHL7XML::DSPSegHL7SAM(int lineNumber, char* text) {
  return EmptyOnFailure<std::string>(
      [&] { return LineText(hl7xml::DisplayLine(Digits(lineNumber), ArgumentView(text))); });
}

// The line number decides the content as well: 14 leaves DSP-3 empty and ignores the item, 15
// writes its six fields.
std::string CHL7XML::DSPSegHL7Result(int lineNumber, _HL7ItemInfo item) {
  return EmptyOnFailure<std::string>(
      [&] { return LineText(hl7xml::ItemDisplayLine(Digits(lineNumber), lineNumber, item)); });
}

std::string CHL7XML::DSCSegHL7(char* continuationPointer) {
  return EmptyOnFailure<std::string>(
      [&] { return LineText(hl7xml::ContinuationLine(ArgumentView(continuationPointer))); });
}

// The lines view this call's own copy of sample, which lasts until the message is complete.
const char* CHL7XML::ORU_R01SAMmsgHL7(_HL7SamInfo sample, int setId) {
  return EmptyOnFailure<const char*>([&] { return hl7xml::ResultMessage(sample, setId); });
}

const char* CHL7XML::ORU_R01STDmsgHL7() { return ""; }

const char* CHL7XML::ORU_R01QCmsgHL7() { return ORU_R01STDmsgHL7(); }

const char* CHL7XML::ACKmsgHL7(const char* triggerEvent, char* messageControlId,
                               char* acknowledgmentCode, char* textMessage, int errorCondition) {
  return EmptyOnFailure<const char*>([&] {
    return hl7xml::AckMessage(ArgumentView(triggerEvent), ArgumentView(messageControlId),
                              ArgumentView(acknowledgmentCode), ArgumentView(textMessage),
                              errorCondition);
  });
}

const char* CHL7XML::QRY_Q02msgHL7(int queryId, char* sampleId, const char* startTime,
                                   const char* endTime, const char* messageControlId) {
  return EmptyOnFailure<const char*>([&] {
    return hl7xml::QueryMessage(queryId, ArgumentView(sampleId), ArgumentView(startTime),
                                ArgumentView(endTime), ArgumentView(messageControlId));
  });
}

// The trigger event names the XML document's root; ER7 text has no place for it.
const char* CHL7XML::QCK_Q02msgHL7(const char*, const char* messageControlId,
                                   const char* queryResponseStatus) {
  return EmptyOnFailure<const char*>([&] {
    return hl7xml::QueryAckMessage(ArgumentView(messageControlId),
                                   ArgumentView(queryResponseStatus));
  });
}

const char* CHL7XML::DSR_Q03msgHL7(int queryId, const char* queryResponseStatus, char* sampleId,
                                   _HL7SamInfo sample, const char* startTime, const char* endTime) {
  return EmptyOnFailure<const char*>([&] {
    return hl7xml::ResponseMessage(queryId, ArgumentView(queryResponseStatus),
                                   ArgumentView(sampleId), sample, ArgumentView(startTime),
                                   ArgumentView(endTime));
  });
}
