// The C interface: each function turns its C arguments into the class's, calls CHL7XML and hands
// the answer back in the caller's buffers or a new result buffer.
#include "hl7xml_c.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "HL7XML.h"
#include "capi/msh_header.h"
#include "core/empty_on_failure.h"
#include "core/er7_format.h"
#include "core/escaping.h"
#include "core/platform.h"
#include "core/result_buffer.h"
#include "core/text.h"
#include "hl7/framing.h"
#include "hl7/xml_encoder.h"
#include "hl7_convert.h"
#include "hl7_message.h"
#include "hl7_read.h"
#include "hl7_record.h"

// The C records are the class's records byte for byte: same size, every field at the same offset
// with the same width.
#define HL7XML_SAME_FIELD(CRecord, Record, field)                      \
  static_assert(offsetof(CRecord, field) == offsetof(Record, field) && \
                    sizeof(CRecord::field) == sizeof(Record::field),   \
                #Record "::" #field " differs in the C record")

// RecordOf and StoreRecord copy between the two types as raw bytes, so drift on either side must
// stop the build. The size test catches a field added to one record alone; a field added to both
// needs its own line below, or a difference in its offset or width can go unseen.
static_assert(sizeof(hl7xml_item) == sizeof(_HL7ItemInfo), "_HL7ItemInfo differs in size");
HL7XML_SAME_FIELD(hl7xml_item, _HL7ItemInfo, ItemCode);
HL7XML_SAME_FIELD(hl7xml_item, _HL7ItemInfo, ItemName);
HL7XML_SAME_FIELD(hl7xml_item, _HL7ItemInfo, AccessChecks);
HL7XML_SAME_FIELD(hl7xml_item, _HL7ItemInfo, ResultValue);
HL7XML_SAME_FIELD(hl7xml_item, _HL7ItemInfo, Units);
HL7XML_SAME_FIELD(hl7xml_item, _HL7ItemInfo, ReferenceRange);

static_assert(sizeof(hl7xml_sample) == sizeof(_HL7SamInfo), "_HL7SamInfo differs in size");
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, FillerOrderNo);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, PlacerOrderNo);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, SpecimenSource);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, PatientName);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, Sex);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, BirthDate);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, CountyCode);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, PatientIdExternal);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, PatientIdInternal);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, AlternatePatientId);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, CallbackPhone);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, OrderingProvider);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, ResponsibleObserver);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, ClinicalInfo);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, ItemCount);
// This compares the offset and the total width of the whole array; the layout inside one element
// is covered by the hl7xml_item checks above.
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, Items);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, ObservationTime);
HL7XML_SAME_FIELD(hl7xml_sample, _HL7SamInfo, Priority);
static_assert(int{HL7XML_SAMPLE_ITEMS} == int{HL7XML_MAX_ITEMS}, "Items differ in number");
// hl7xml_read_ack reads into local arrays of the class's capacity, so a host buffer of
// HL7XML_ACK_TEXT_SIZE bytes takes whatever those arrays can hold without cutting it.
static_assert(int{HL7XML_ACK_TEXT_SIZE} == int{HL7XML_ACK_TEXT_CAPACITY}, "ACK text size differs");

#undef HL7XML_SAME_FIELD

// The message a C host holds, and why the last call refused on it was refused: guarded, as
// hosts may read one message from several threads.
struct hl7xml_msg {
  explicit hl7xml_msg(hl7::Message parsed) : message(std::move(parsed)) {}

  hl7::Message message;
  mutable std::mutex guard;
  mutable std::string refusal;
};

namespace {

// The host's record as the class takes it; null is the zero-filled record.
_HL7SamInfo RecordOf(const hl7xml_sample* sample) {
  _HL7SamInfo record{};
  // A byte copy rather than a pointer cast, because the two structs are distinct types and reading
  // one through the other would break the aliasing rules. The size assertion above makes sizeof
  // record right for both sides.
  if (sample != nullptr) std::memcpy(&record, sample, sizeof record);
  return record;
}

// A record read by the class, stored into the host's.
void StoreRecord(const _HL7SamInfo& record, hl7xml_sample* sample) {
  // The sample must not be null here; callers test it first. The whole record is overwritten, so
  // nothing from an earlier message stays in the host's copy.
  std::memcpy(sample, &record, sizeof record);
}

// A result buffer handed over as it is, with its length.
char* Handed(const char* buffer, std::size_t* length) {
  // strlen stops at the first NUL, which suits the class's C strings. Text that may hold NULs goes
  // through HandedText instead, which knows the real size.
  if (length != nullptr) *length = buffer != nullptr ? std::strlen(buffer) : 0;
  return const_cast<char*>(buffer);
}

// Text of the class in a new result buffer; its length counts every byte, NULs inside included.
char* HandedText(const std::string& text, std::size_t* length) {
  char* buffer = const_cast<char*>(hl7xml::NewResultBuffer(text));
  // When no buffer could be had the length is 0, not the size of the text, so pointer and length
  // agree. A three-byte text with a NUL in the middle reports 3, where Handed would report 1.
  if (length != nullptr) *length = buffer != nullptr ? text.size() : 0;
  return buffer;
}

// The class takes some texts that it only reads as char*.
char* Text(const char* text) { return const_cast<char*>(text); }

// Copies text into a caller buffer: at most size - 1 bytes, then the NUL.
void CopyOut(std::string_view text, char* buffer, std::size_t size) {
  // A null buffer means the host does not want this value, which makes each text output of the
  // read functions optional.
  if (buffer != nullptr) hl7xml::StoreBoundedText(buffer, size, text);
}

void StoreNumber(int value, int* target) {
  if (target != nullptr) *target = value;
}

// The report's warnings, one line each.
std::string ReportText(const hl7::ConversionReport& report) {
  std::string text;
  // The last line ends with a newline too: warnings "a" and "b" give four bytes, and no warnings
  // give the empty text.
  for (const std::string& warning : report.warnings) text += warning + "\n";
  return text;
}

// 0 with the document in a new buffer, or 1 with none; no echo, which a C host cannot use. The
// report, when given, receives what the conversion could not keep. The MLLP frame and a byte
// order mark are dropped first, as every reader drops them: a message just built converts.
int ConvertToXml(const char* er7, std::size_t length, const char* dictionaryDirectory, char** xml,
                 std::size_t* xmlLength, hl7::ConversionReport* report = nullptr) {
  if (xml != nullptr) *xml = nullptr;
  if (xmlLength != nullptr) *xmlLength = 0;
  if (er7 == nullptr || length == 0 || xml == nullptr) return 1;
  try {
    const std::string_view message = hl7::withoutFrame(std::string_view(er7, length));
    hl7::ConversionOptions options;
    options.echo = false;
    options.dictionaryDirectory = hl7xml::ArgumentText(dictionaryDirectory);
    options.report = report;
    std::string document;
    if (hl7::convertER7(std::string(message), document, options) != 0) return 1;
    *xml = HandedText(document, xmlLength);
    return *xml != nullptr ? 0 : 1;
  } catch (...) {
    return 1;  // out of memory
  }
}

// A built ER7 message with the header set, in a new result buffer; the built one is released.
char* WithHeaderHanded(const hl7xml_header* header, const char* built, std::size_t* length) {
  if (length != nullptr) *length = 0;
  // A null message means the builder gave nothing, so there is neither a header to set nor a block
  // to release.
  if (built == nullptr) return nullptr;
  // The result is held in a variable instead of being returned at once, so that the built message
  // can be released afterwards. A null header becomes a record of null members: SetField skips
  // nulls, so MSH-3 to MSH-6 stay as built, while MSH-10 still gets a new control id.
  char* buffer = hl7xml::EmptyOnFailure<char*>([&] {
    return HandedText(hl7xml::WithHeader(built, header != nullptr ? *header : hl7xml_header{}),
                      length);
  });
  // Released only now, because WithHeader makes its own copy from this text; an earlier release
  // would leave it reading freed memory.
  hl7xml::FreeHeapBlock(const_cast<char*>(built));
  return buffer;
}

// The text transformed into out when it fits with its NUL, else the empty text; the length the
// result needs either way (0 when out of memory).
// Writes result whole with its NUL into out when it fits in outSize bytes, else the empty text;
// the length result needs either way.
std::size_t StoreWholeOrEmpty(std::string_view result, char* out, std::size_t outSize) {
  CopyOut("", out, outSize);
  if (out != nullptr && result.size() < outSize) {
    std::memcpy(out, result.data(), result.size());
    out[result.size()] = '\0';
  }
  return result.size();
}

template <typename Transform>
std::size_t WholeOrEmpty(Transform transform, const char* text, std::size_t length, char* out,
                         std::size_t outSize) {
  CopyOut("", out, outSize);
  try {
    return StoreWholeOrEmpty(
        transform(text != nullptr ? std::string_view(text, length) : std::string_view()), out,
        outSize);
  } catch (...) {
    return 0;
  }
}

// What the message functions return for a bad path (and a null message or path).
constexpr std::size_t kBadPath = static_cast<std::size_t>(-1);
constexpr const char* kNoPath = "no path: a null pointer was given";
constexpr const char* kOutOfMemory = "out of memory";

// Keeps reason as the message's last refusal (hl7xml_msg_error).
void Refused(const hl7xml_msg& m, std::string_view reason) {
  const std::lock_guard<std::mutex> lock(m.guard);
  try {
    m.refusal.assign(reason);
  } catch (...) {
    m.refusal.clear();  // out of memory: the reason is lost, the answer stands
  }
}

// What ask(message, path, &reason), a member of hl7::Message, answers: an optional or a bool,
// empty or false with the reason kept as the message's refusal.
template <typename Held, typename Ask>
auto Asked(Held& m, const char* path, Ask ask)
    -> decltype(ask(m.message, std::string_view(), nullptr)) {
  try {
    std::string reason = kNoPath;
    if (path != nullptr) {
      auto answer = ask(m.message, std::string_view(path), &reason);
      if (answer) return answer;
    }
    Refused(m, reason);
  } catch (...) {
    Refused(m, kOutOfMemory);
  }
  return {};
}

// A part of a message read by path (get or raw) into out as StoreWholeOrEmpty writes it.
template <typename Read>
std::size_t ReadPart(const hl7xml_msg* m, const char* path, char* out, std::size_t outSize,
                     Read read) {
  CopyOut("", out, outSize);
  if (m == nullptr) return kBadPath;
  const auto value = Asked(*m, path, read);
  return value ? StoreWholeOrEmpty(*value, out, outSize) : kBadPath;
}

// 0 when change (a member of hl7::Message that reports with bool) was made, -1 otherwise.
template <typename Change>
int Changed(hl7xml_msg* m, const char* path, Change change) {
  return m != nullptr && Asked(*m, path, change) ? 0 : -1;
}

// The report's lines, each ended by a line feed.
std::string ReportText(const hl7::ReadReport& report) {
  std::string text;
  for (const std::string& line : hl7::reportLines(report)) text += line + "\n";
  return text;
}

// A reader with a report, as the C interface gives it: the report emptied first, the record
// read by read (given a zeroed one and the report) only for a message and a record, then stored
// and the report's lines written.
template <typename Read>
bool ReadWithReport(const char* message, hl7xml_sample* sample, char* report,
                    std::size_t report_size, Read read) {
  CopyOut("", report, report_size);
  _HL7SamInfo record{};
  hl7::ReadReport losses;
  const bool done = message != nullptr && sample != nullptr && read(record, losses);
  if (sample != nullptr) StoreRecord(record, sample);
  hl7xml::EmptyOnFailure<void>([&] { CopyOut(ReportText(losses), report, report_size); });
  return done;
}

}  // namespace

extern "C" {

// This is constant text, not a result buffer, so the host must not pass it to hl7xml_free.
const char* hl7xml_version(void) { return HL7XML_VERSION_STRING; }

// Result buffers from the functions below must come back here rather than to the host's own free,
// since the host may be linked to a different C runtime with another heap.
void hl7xml_free(void* buffer) { hl7xml::FreeHeapBlock(buffer); }

// The builders work on a fresh CHL7XML per call, so this layer carries no object from one call to
// the next. The returned buffer outlives that temporary and belongs to the host, which releases it
// with hl7xml_free. A null sample builds from the zero-filled record.
char* hl7xml_build_oru_r01(const hl7xml_sample* sample, int set_id, std::size_t* length) {
  return Handed(CHL7XML().ORU_R01SAMmsgHL7(RecordOf(sample), set_id), length);
}

char* hl7xml_build_ack(const char* trigger_event, const char* control_id, const char* code,
                       const char* text, int error_condition, std::size_t* length) {
  return Handed(
      CHL7XML().ACKmsgHL7(trigger_event, Text(control_id), Text(code), Text(text), error_condition),
      length);
}

char* hl7xml_build_qry_q02(int query_id, const char* sample_id, const char* start_time,
                           const char* end_time, const char* control_id, std::size_t* length) {
  return Handed(
      CHL7XML().QRY_Q02msgHL7(query_id, Text(sample_id), start_time, end_time, control_id), length);
}

// This signature has no trigger event, so null goes in its place; hl7xml_build_qck_q02_xml does
// take one.
char* hl7xml_build_qck_q02(const char* control_id, const char* status, std::size_t* length) {
  return Handed(CHL7XML().QCK_Q02msgHL7(nullptr, control_id, status), length);
}

char* hl7xml_build_dsr_q03(int query_id, const char* status, const char* sample_id,
                           const hl7xml_sample* sample, const char* start_time,
                           const char* end_time, std::size_t* length) {
  return Handed(CHL7XML().DSR_Q03msgHL7(query_id, status, Text(sample_id), RecordOf(sample),
                                        start_time, end_time),
                length);
}

char* hl7xml_build_oru_r01_xml(const hl7xml_sample* sample, int set_id, std::size_t* length) {
  return Handed(CHL7XML().ORU_R01SAMmsgXML(RecordOf(sample), set_id), length);
}

char* hl7xml_build_ack_xml(const char* trigger_event, std::size_t* length) {
  return Handed(CHL7XML().ACKmsgXML(trigger_event), length);
}

char* hl7xml_build_qry_q02_xml(int query_id, const char* sample_id, const char* start_time,
                               const char* end_time, std::size_t* length) {
  return Handed(CHL7XML().QRY_Q02msgXML(query_id, Text(sample_id), start_time, end_time), length);
}

char* hl7xml_build_qck_q02_xml(const char* trigger_event, const char* status, std::size_t* length) {
  return Handed(CHL7XML().QCK_Q02msgXML(trigger_event, status), length);
}

char* hl7xml_build_dsr_q03_xml(int query_id, const char* status, const char* sample_id,
                               const hl7xml_sample* sample, const char* start_time,
                               const char* end_time, std::size_t* length) {
  return Handed(CHL7XML().DSR_Q03msgXML(query_id, status, Text(sample_id), RecordOf(sample),
                                        start_time, end_time),
                length);
}

// The id has 7 + 4 + 3 to 9 characters, so 14 to 20, plus the NUL. The test uses the fixed size
// instead of the length of the current id, so a buffer accepted once is not refused later when the
// counter part grows, as from three digits to four at 46656.
std::size_t hl7xml_new_control_id(char* buffer, std::size_t size) {
  if (buffer == nullptr || size < HL7XML_CONTROL_ID_SIZE) return 0;
  return hl7xml::EmptyOnFailure<std::size_t>([&] {
    const std::string id = hl7xml::NewControlId();
    CopyOut(id, buffer, size);
    return id.size();
  });
}

// The inner build gets a null length because its message is only an intermediate; WithHeaderHanded
// reports the length of the final text, which the header values may change. It also takes over and
// releases the inner buffer.
char* hl7xml_build_oru_r01_with_header(const hl7xml_header* header, const hl7xml_sample* sample,
                                       int set_id, std::size_t* length) {
  return WithHeaderHanded(header, hl7xml_build_oru_r01(sample, set_id, nullptr), length);
}

// The control_id argument goes to the ACK builder, while MSH-10 is set from header->control_id, or
// from a new id when that is null. The two are independent.
char* hl7xml_build_ack_with_header(const hl7xml_header* header, const char* trigger_event,
                                   const char* control_id, const char* code, const char* text,
                                   int error_condition, std::size_t* length) {
  return WithHeaderHanded(
      header, hl7xml_build_ack(trigger_event, control_id, code, text, error_condition, nullptr),
      length);
}

// No control id is passed to the builder, because WithHeader sets MSH-10 afterwards in either
// case.
char* hl7xml_build_qry_q02_with_header(const hl7xml_header* header, int query_id,
                                       const char* sample_id, const char* start_time,
                                       const char* end_time, std::size_t* length) {
  return WithHeaderHanded(
      header, hl7xml_build_qry_q02(query_id, sample_id, start_time, end_time, nullptr, nullptr),
      length);
}

char* hl7xml_build_qck_q02_with_header(const hl7xml_header* header, const char* control_id,
                                       const char* status, std::size_t* length) {
  return WithHeaderHanded(header, hl7xml_build_qck_q02(control_id, status, nullptr), length);
}

char* hl7xml_build_dsr_q03_with_header(const hl7xml_header* header, int query_id,
                                       const char* status, const char* sample_id,
                                       const hl7xml_sample* sample, const char* start_time,
                                       const char* end_time, std::size_t* length) {
  return WithHeaderHanded(
      header,
      hl7xml_build_dsr_q03(query_id, status, sample_id, sample, start_time, end_time, nullptr),
      length);
}

void hl7xml_message_type(const char* message, char* type, std::size_t type_size) {
  const char* pair = message != nullptr ? CHL7XML().GetHL7MessageType(message) : nullptr;
  CopyOut(pair != nullptr ? pair : "", type, type_size);
  // The class's buffer is released after CopyOut has taken its text, also when type is null and
  // nothing was copied.
  hl7xml::FreeHeapBlock(const_cast<char*>(pair));
}

// The class fills a local record, which is stored whatever the answer. With a null message the
// parse is skipped, and the host gets a zero-filled sample, a continuation of 0 and the answer 0.
// After a failed parse the sample holds what the class had put in the record by then.
int hl7xml_parse(const char* message, hl7xml_sample* sample, int* continuation) {
  _HL7SamInfo record{};
  int pointer = 0;
  const bool read =
      message != nullptr && sample != nullptr && CHL7XML().ParseHL7(message, record, pointer);
  if (sample != nullptr) StoreRecord(record, sample);
  StoreNumber(pointer, continuation);
  return read ? 1 : 0;
}

int hl7xml_read_dsr_q03_xml(const char* message, hl7xml_sample* sample) {
  _HL7SamInfo record{};
  const bool read =
      message != nullptr && sample != nullptr && CHL7XML().GetDSRQ03XML(Text(message), record);
  if (sample != nullptr) StoreRecord(record, sample);
  return read ? 1 : 0;
}

// There is no success value to return, so a null message shows itself only as a zero-filled
// sample.
void hl7xml_read_oru_r01_xml(const char* message, hl7xml_sample* sample) {
  _HL7SamInfo record{};
  if (message != nullptr && sample != nullptr) CHL7XML().GetORUR01XML(Text(message), record);
  if (sample != nullptr) StoreRecord(record, sample);
}

void hl7xml_read_ack(const char* message, char* control_id, std::size_t control_id_size, char* code,
                     std::size_t code_size, char* text, std::size_t text_size,
                     int* error_condition) {
  char id[HL7XML_ACK_TEXT_CAPACITY] = "";
  char answer[HL7XML_ACK_TEXT_CAPACITY] = "";
  char message_text[HL7XML_ACK_TEXT_CAPACITY] = "";
  int error = 0;
  if (message != nullptr) CHL7XML().GetACKHL7(Text(message), id, answer, message_text, error);
  CopyOut(id, control_id, control_id_size);
  CopyOut(answer, code, code_size);
  CopyOut(message_text, text, text_size);
  StoreNumber(error, error_condition);
}

void hl7xml_read_qck_q02(const char* message, char* control_id, std::size_t control_id_size,
                         char* status, std::size_t status_size) {
  std::string id, answer;
  if (message != nullptr) CHL7XML().GetQAKHL7(Text(message), id, answer);
  CopyOut(id, control_id, control_id_size);
  CopyOut(answer, status, status_size);
}

void hl7xml_read_qck_q02_xml(const char* message, char* status, std::size_t status_size) {
  std::string answer;
  if (message != nullptr) CHL7XML().GetQAK(Text(message), answer);
  CopyOut(answer, status, status_size);
}

// The message is read completely into local strings before any output is written. A null message
// gives four empty texts, and a text longer than its buffer is cut without notice to the host.
void hl7xml_read_qry_q02(const char* message, char* control_id, std::size_t control_id_size,
                         char* sample_id, std::size_t sample_id_size, char* start_time,
                         std::size_t start_time_size, char* end_time, std::size_t end_time_size) {
  std::string id, sample, start, end;
  if (message != nullptr) CHL7XML().GetQRYQ02HL7(Text(message), id, sample, start, end);
  CopyOut(id, control_id, control_id_size);
  CopyOut(sample, sample_id, sample_id_size);
  CopyOut(start, start_time, start_time_size);
  CopyOut(end, end_time, end_time_size);
}

void hl7xml_read_qry_q02_xml(const char* message, char* sample_id, std::size_t sample_id_size,
                             char* start_time, std::size_t start_time_size, char* end_time,
                             std::size_t end_time_size) {
  std::string sample, start, end;
  if (message != nullptr) CHL7XML().GetQRYQ02XML(Text(message), sample, start, end);
  CopyOut(sample, sample_id, sample_id_size);
  CopyOut(start, start_time, start_time_size);
  CopyOut(end, end_time, end_time_size);
}

int hl7xml_convert(const char* er7, std::size_t length, char** xml, std::size_t* xml_length) {
  return ConvertToXml(er7, length, nullptr, xml, xml_length);
}

int hl7xml_convert_with_dictionary(const char* er7, std::size_t length,
                                   const char* dictionary_directory, char** xml,
                                   std::size_t* xml_length) {
  return ConvertToXml(er7, length, dictionary_directory, xml, xml_length);
}

// The report is emptied first, so an exception cannot leave an old one in the host's buffer. The
// return value and the xml outputs follow ConvertToXml.
int hl7xml_convert_with_report(const char* er7, std::size_t length,
                               const char* dictionary_directory, char** xml,
                               std::size_t* xml_length, char* report, std::size_t report_size) {
  CopyOut("", report, report_size);
  try {
    hl7::ConversionReport losses;
    const int answer = ConvertToXml(er7, length, dictionary_directory, xml, xml_length, &losses);
    // Copied whatever the answer, so warnings gathered before a failed conversion still reach the
    // host. A long report is cut to report_size - 1 bytes.
    CopyOut(ReportText(losses), report, report_size);
    return answer;
  } catch (...) {
    return 1;  // out of memory, with the buffers as set above
  }
}

std::size_t hl7xml_escape(const char* text, std::size_t length, const char* delimiters, char* out,
                          std::size_t out_size) {
  return WholeOrEmpty(
      [&](std::string_view value) {
        return hl7xml::EscapeValue(value, hl7xml::Delimiters(delimiters));
      },
      text, length, out, out_size);
}

std::size_t hl7xml_unescape(const char* text, std::size_t length, const char* delimiters, char* out,
                            std::size_t out_size) {
  return WholeOrEmpty(
      [&](std::string_view value) {
        return hl7xml::UnescapeValue(value, hl7xml::Delimiters(delimiters));
      },
      text, length, out, out_size);
}

char* hl7xml_to_er7(const char* xml, std::size_t length, std::size_t* er7_length) {
  if (er7_length != nullptr) *er7_length = 0;
  return hl7xml::EmptyOnFailure<char*>([&] {
    std::string er7, error;
    // The null test comes first, so encodeER7 never sees a view on a null pointer. The error text
    // is not passed on; the host sees a failure as a length of 0.
    if (xml == nullptr || !hl7::encodeER7(std::string_view(xml, length), er7, error)) {
      // Drops whatever the encoder wrote before it failed, so that a partial message is not handed
      // over.
      er7.clear();
    } else {
      // The block marks are added on success alone, and er7_length counts them along with the
      // message, so the buffer can be sent as one framed block.
      er7 = hl7xml::kStartBlock + er7 + hl7xml::kEndBlock;
    }
    return HandedText(er7, er7_length);
  });
}

struct hl7xml_msg* hl7xml_msg_parse(const char* text, std::size_t length, char* error,
                                    std::size_t error_size) {
  CopyOut("", error, error_size);
  try {
    std::string reason = "not a message: no text";
    std::optional<hl7::Message> message;
    if (text != nullptr) message = hl7::Message::parse(std::string_view(text, length), &reason);
    if (!message) {
      CopyOut(reason, error, error_size);
      return nullptr;
    }
    return new hl7xml_msg(std::move(*message));
  } catch (...) {
    CopyOut("out of memory", error, error_size);
    return nullptr;
  }
}

std::size_t hl7xml_msg_get(const struct hl7xml_msg* m, const char* path, char* out,
                           std::size_t out_size) {
  return ReadPart(m, path, out, out_size,
                  [](const hl7::Message& message, std::string_view p, std::string* reason) {
                    return message.get(p, reason);
                  });
}

std::size_t hl7xml_msg_raw(const struct hl7xml_msg* m, const char* path, char* out,
                           std::size_t out_size) {
  return ReadPart(m, path, out, out_size,
                  [](const hl7::Message& message, std::string_view p, std::string* reason) {
                    return message.raw(p, reason);
                  });
}

std::size_t hl7xml_msg_count(const struct hl7xml_msg* m, const char* path) {
  if (m == nullptr) return kBadPath;
  return Asked(*m, path,
               [](const hl7::Message& message, std::string_view p, std::string* reason) {
                 return message.count(p, reason);
               })
      .value_or(kBadPath);
}

int hl7xml_msg_set(struct hl7xml_msg* m, const char* path, const char* value) {
  return Changed(m, path, [value](hl7::Message& message, std::string_view p, std::string* reason) {
    return message.set(p, hl7xml::ArgumentText(value), reason);
  });
}

int hl7xml_msg_set_raw(struct hl7xml_msg* m, const char* path, const char* value) {
  return Changed(m, path, [value](hl7::Message& message, std::string_view p, std::string* reason) {
    return message.setRaw(p, hl7xml::ArgumentText(value), reason);
  });
}

int hl7xml_msg_add_segment(struct hl7xml_msg* m, const char* name) {
  return Changed(m, name, [](hl7::Message& message, std::string_view n, std::string* reason) {
    return message.addSegment(n, reason);
  });
}

int hl7xml_msg_remove_segment(struct hl7xml_msg* m, const char* path) {
  return Changed(m, path, [](hl7::Message& message, std::string_view p, std::string* reason) {
    return message.removeSegment(p, reason);
  });
}

char* hl7xml_msg_encode(const struct hl7xml_msg* m, int framed, std::size_t* length) {
  if (length != nullptr) *length = 0;
  return hl7xml::EmptyOnFailure<char*>([&]() -> char* {
    const std::string text = m != nullptr ? m->message.encode(framed != 0) : std::string();
    // A parsed message is never empty: its empty text is out of memory.
    if (m != nullptr && text.empty()) return nullptr;
    return HandedText(text, length);
  });
}

std::size_t hl7xml_msg_error(const struct hl7xml_msg* m, char* out, std::size_t out_size) {
  CopyOut("", out, out_size);
  if (m == nullptr) return 0;
  const std::lock_guard<std::mutex> lock(m->guard);
  CopyOut(m->refusal, out, out_size);
  return m->refusal.size();
}

void hl7xml_msg_free(struct hl7xml_msg* m) { delete m; }

char* hl7xml_next_message(const char* text, std::size_t length, std::size_t* offset,
                          std::size_t* message_length) {
  if (message_length != nullptr) *message_length = 0;
  if (text == nullptr || offset == nullptr) return nullptr;
  return hl7xml::EmptyOnFailure<char*>([&]() -> char* {
    std::string message;
    if (!hl7::nextEr7Message(std::string_view(text, length), *offset, message)) return nullptr;
    return HandedText(message, message_length);
  });
}

// What a record cannot hold, and the readers that say what they cut.
namespace {

// The field of that name: the two records name their fields apart.
const hl7::RecordField* NamedField(const char* name) {
  if (name == nullptr) return nullptr;
  const hl7::RecordField* field = hl7::findSampleField(name);
  return field != nullptr ? field : hl7::findItemField(name);
}

// 1 when every text field of record (offsets from fields) holds its NUL within its width; else
// 0 and the first that does not named in error.
int CheckTexts(const void* record, hl7::RecordFields fields, int item, std::string& error) {
  for (const hl7::RecordField& field : fields) {
    if (field.isInteger) continue;
    const std::size_t length =
        hl7xml::BoundedView(static_cast<const char*>(record) + field.offset, field.width).size();
    if (!hl7::fitsField(field, length, item, &error)) return 0;
  }
  return 1;
}

int CheckSample(const hl7xml_sample& sample, std::string& error) {
  if (sample.ItemCount > HL7XML_SAMPLE_ITEMS) {
    hl7::fitsItems(static_cast<std::size_t>(sample.ItemCount), &error);
    return 0;
  }
  if (CheckTexts(&sample, hl7::sampleFields(), -1, error) == 0) return 0;
  for (int i = 0; i < sample.ItemCount; ++i) {
    if (CheckTexts(&sample.Items[i], hl7::itemFields(), i, error) == 0) return 0;
  }
  return 1;
}

}  // namespace

int hl7xml_field_fits(const char* field, int item, std::size_t length, char* error,
                      std::size_t error_size) {
  CopyOut("", error, error_size);
  return hl7xml::EmptyOnFailure<int>([&] {
    std::string why;
    int answer = -1;
    if (field != nullptr && std::string_view(field) == "Items") {
      answer = hl7::fitsItems(length, &why) ? 1 : 0;
    } else if (const hl7::RecordField* named = NamedField(field)) {
      const bool ofItem = hl7::findItemField(field) == named;
      answer = hl7::fitsField(*named, length, ofItem ? item : -1, &why) ? 1 : 0;
    }
    CopyOut(why, error, error_size);
    return answer;
  });
}

int hl7xml_check_sample(const hl7xml_sample* sample, char* error, std::size_t error_size) {
  CopyOut("", error, error_size);
  if (sample == nullptr) return 1;
  std::string why;
  const int answer = CheckSample(*sample, why);  // error texts fail only as empty texts
  CopyOut(why, error, error_size);
  return answer;
}

int hl7xml_parse_with_report(const char* message, hl7xml_sample* sample, int* continuation,
                             char* report, std::size_t report_size) {
  int pointer = 0;
  const bool read = ReadWithReport(message, sample, report, report_size,
                                   [&](_HL7SamInfo& record, hl7::ReadReport& losses) {
                                     return hl7::ParseHL7(message, record, pointer, losses);
                                   });
  StoreNumber(pointer, continuation);
  return read ? 1 : 0;
}

int hl7xml_read_dsr_q03_xml_with_report(const char* message, hl7xml_sample* sample, char* report,
                                        std::size_t report_size) {
  return ReadWithReport(message, sample, report, report_size,
                        [&](_HL7SamInfo& record, hl7::ReadReport& losses) {
                          return hl7::GetDSRQ03XML(message, record, losses);
                        })
             ? 1
             : 0;
}

void hl7xml_read_oru_r01_xml_with_report(const char* message, hl7xml_sample* sample, char* report,
                                         std::size_t report_size) {
  ReadWithReport(message, sample, report, report_size,
                 [&](_HL7SamInfo& record, hl7::ReadReport& losses) {
                   hl7::GetORUR01XML(message, record, losses);
                   return true;
                 });
}

}  // extern "C"
