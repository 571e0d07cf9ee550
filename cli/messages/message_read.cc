// The library's readers applied by message type: ACK, QCK, QRY, and the sample readers for DSR
// and ORU, in ER7 or XML.
#include "messages/message_read.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <new>
#include <vector>

#include "HL7XML.h"
#include "exit_codes.h"
#include "hl7_convert.h"
#include "hl7_read.h"
#include "hl7_record.h"
#include "mllp/frame.h"

namespace hl7xml_cli {
namespace {

// A writable NUL-terminated copy, for the readers that take char*.
std::vector<char> Writable(const std::string& text) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  return copy;
}

std::string TakeType(CHL7XML& hl7, const std::string& er7) {
  std::string type = TakenBuffer(hl7, hl7.GetHL7MessageType(er7.c_str()));
  const std::size_t underscore = type.rfind('_');
  if (underscore != std::string::npos) type[underscore] = '^';
  return type;
}

// The trigger event of the message's type ("R01" of "ACK^R01").
std::string EventOf(const MessageIdentity& m) {
  const std::size_t caret = m.type.find('^');
  return caret == std::string::npos ? "" : m.type.substr(caret + 1);
}

void ReadAck(CHL7XML& hl7, const MessageIdentity& m, TextForm form, Json& out) {
  char controlId[HL7XML_ACK_TEXT_CAPACITY] = "";
  char code[HL7XML_ACK_TEXT_CAPACITY] = "";
  char text[HL7XML_ACK_TEXT_CAPACITY] = "";
  int errorCondition = 0;
  hl7.GetACKHL7(Writable(m.er7).data(), controlId, code, text, errorCondition);
  out["triggerEvent"] = EventOf(m);
  out["acknowledgmentCode"] = JsonText(code, form);
  out["messageControlId"] = JsonText(controlId, form);
  out["textMessage"] = JsonText(text, form);
  out["errorCondition"] = errorCondition;
}

void ReadQueryAck(CHL7XML& hl7, const MessageIdentity& m, TextForm form, Json& out) {
  std::string controlId, status;
  out["triggerEvent"] = EventOf(m);
  if (m.encoding == Encoding::kXml) {
    hl7.GetQAK(Writable(m.text).data(), status);
  } else {
    hl7.GetQAKHL7(Writable(m.er7).data(), controlId, status);
    out["messageControlId"] = JsonText(controlId, form);
  }
  out["queryResponseStatus"] = JsonText(status, form);
}

void ReadQuery(CHL7XML& hl7, const MessageIdentity& m, TextForm form, Json& out) {
  std::string controlId, sampleId, start, end;
  out["queryId"] = m.number("QRD-4");
  if (m.encoding == Encoding::kXml) {
    hl7.GetQRYQ02XML(Writable(m.text).data(), sampleId, start, end);
  } else {
    hl7.GetQRYQ02HL7(Writable(m.er7).data(), controlId, sampleId, start, end);
    out["messageControlId"] = JsonText(controlId, form);
  }
  out["sampleId"] = JsonText(sampleId, form);
  out["startTime"] = JsonText(start, form);
  out["endTime"] = JsonText(end, form);
}

// The DSR^Q03's own arguments, by field: no reader of the library gives them.
void ReadResponseArguments(const MessageIdentity& m, TextForm form, Json& out) {
  out["queryId"] = m.number("QRD-4");
  out["queryResponseStatus"] = JsonText(m.field("QAK-2"), form);
  out["sampleId"] = JsonText(m.field("QRD-8"), form);
  out["startTime"] = JsonText(m.field("QRF-2"), form);
  out["endTime"] = JsonText(m.field("QRF-3"), form);
}

using hl7::kFirstItemLine;
using hl7::kItemFieldCount;
using hl7::kSampleLineCount;
constexpr int kItemCountLine = kSampleLineCount;        // the last sample line
constexpr int kNumberLines[] = {6, 7, kItemCountLine};  // BirthDate, CountyCode, the item count

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// DSP lines that the library's line map does not read as they stand: numbered otherwise than
// 1, 2, 3, ..., a sample line with components, a number line without a number, an item line of
// more than six components, fewer than the 17 sample lines, an item count that is not the number
// of item lines.
void AddLineMapMismatches(const hl7::Message& received, std::vector<std::string>& warnings) {
  const int lines = static_cast<int>(received.count("DSP").value_or(0));
  int k = 0;
  std::string declaredItems;
  while (k < lines) {
    ++k;
    // The first repetition of DSP-1 and DSP-3, as the line map reads them.
    const std::string line = "DSP[" + std::to_string(k) + "]-";
    const std::string declared(received.raw(line + "1[1]").value_or(""));
    const std::string text(received.raw(line + "3[1]").value_or(""));
    const std::string where = "DSP line " + std::to_string(k);
    if (declared != std::to_string(k)) {
      warnings.push_back(where + " is numbered " + Quoted(declared) +
                         ": the lines do not follow the library's line map (1 to 17 the sample, "
                         "18 on its items)");
      return;
    }
    if (k == kItemCountLine) declaredItems = text;
    const std::size_t components = received.count(line + "3[1]").value_or(0);
    const bool numberLine =
        std::find(std::begin(kNumberLines), std::end(kNumberLines), k) != std::end(kNumberLines);
    if (k <= kSampleLineCount && components > 1) {
      warnings.push_back(where + " " + Quoted(text) +
                         " holds components; the line map reads one value");
    } else if (numberLine && !text.empty() &&
               text.find_first_not_of("-0123456789") != std::string::npos) {
      warnings.push_back(where + " " + Quoted(text) + " is no number");
    } else if (k >= kFirstItemLine && components > static_cast<std::size_t>(kItemFieldCount)) {
      warnings.push_back(where + " " + Quoted(text) + " holds more than " +
                         std::to_string(kItemFieldCount) + " components");
    }
  }
  if (k > 0 && k < kSampleLineCount) {
    warnings.push_back(std::to_string(k) + " DSP lines: the line map carries the sample on " +
                       std::to_string(kSampleLineCount));
  } else if (k >= kItemCountLine && declaredItems != std::to_string(k - kSampleLineCount)) {
    warnings.push_back("DSP line 17 counts " + Quoted(declaredItems) + " items, " +
                       std::to_string(k - kSampleLineCount) + " item lines follow");
  }
}

// The object with the record's members and the continuation pointer (when given) written after
// its own, as one WrittenJson value.
Json WrittenWithRecord(const Json& object, const _HL7SamInfo& sample, TextForm form,
                       const int* continuation) {
  std::string text = JsonLine(object);
  text.pop_back();  // its closing brace
  if (!object.empty()) text += ',';
  AppendRecordJson(sample, form, text);
  if (continuation != nullptr) {
    text += ",\"continuationPointer\":";
    text += std::to_string(*continuation);
  }
  text += '}';
  return WrittenJson(text);
}

void ReadSample(const MessageIdentity& m, TextForm form, Json& out,
                std::vector<std::string>* warnings, RecordOut shape) {
  _HL7SamInfo sample{};
  int continuation = 0;
  hl7::ReadReport report;
  const bool dsr = m.type == "DSR^Q03";
  // A false reader answer means nothing was read: said, never printed as an empty record.
  if (m.encoding == Encoding::kEr7) {
    // The model read as parsed; a text with a NUL in it as the reader of a C string sees it.
    const bool parsed = m.model && m.er7.find('\0') == std::string::npos;
    const bool read = parsed ? hl7::ParseHL7(*m.model, sample, continuation, report)
                             : hl7::ParseHL7(m.er7.c_str(), sample, continuation, report);
    if (!read) throw RejectedError("the " + m.type + " could not be read (ParseHL7 refused it)");
  } else if (dsr) {
    if (!hl7::GetDSRQ03XML(m.text.c_str(), sample, report))
      throw RejectedError("the DSR^Q03 document could not be read (no whole DSR_Q03 element)");
  } else {
    hl7::GetORUR01XML(m.text.c_str(), sample, report);
  }
  if (dsr) {
    ReadResponseArguments(m, form, out);
  } else {
    out["setId"] = m.number("PID-1");
  }
  const bool continued = dsr && m.encoding == Encoding::kEr7;
  if (shape == RecordOut::kWritten) {
    out = WrittenWithRecord(out, sample, form, continued ? &continuation : nullptr);
  } else {
    RecordToJson(sample, form, out);
    if (continued) out["continuationPointer"] = continuation;
  }
  if (warnings == nullptr) return;
  *warnings = hl7::reportLines(report);
  if (dsr && m.model) AddLineMapMismatches(*m.model, *warnings);
}

// MSH-10 as the readers cut it (at "|"), for a text the model refuses: its sender still gets
// an answer it can match.
std::string ReadersControlId(CHL7XML& hl7, const std::string& er7) {
  std::string controlId, status;
  hl7.GetQAKHL7(Writable(er7).data(), controlId, status);
  return controlId;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

Json AcknowledgmentJson(const MessageIdentity& message) {
  Json json = Json::object();
  if (message.type == "ACK^R01") {
    CHL7XML hl7;
    ReadAck(hl7, message, TextForm::kEscaped, json);
    json.erase("errorCondition");
    json.erase("triggerEvent");  // answerType names it
  } else {
    json["acknowledgmentCode"] = JsonText(message.field("MSA-1"), TextForm::kEscaped);
    json["messageControlId"] = JsonText(message.field("MSA-2"), TextForm::kEscaped);
    json["textMessage"] = JsonText(message.field("MSA-3"), TextForm::kEscaped);
  }
  return json;
}

MessageIdentity IdentifyMessage(std::string_view message) {
  MessageIdentity m;
  m.text = Unframed(WithoutByteOrderMark(message));
  m.text.erase(0, m.text.find_first_not_of(" \t\r\n"));
  m.text.erase(0, m.text.size() - WithoutByteOrderMark(m.text).size());
  CHL7XML hl7;
  if (StartsWith(m.text, "<")) {
    m.encoding = Encoding::kXml;
    std::string error;
    if (!hl7::encodeER7(m.text, m.er7, error)) throw RejectedError("not an HL7 message: " + error);
  } else if (StartsWith(m.text, "MSH")) {
    m.er7 = m.text;
  } else {
    throw RejectedError("not an HL7 message: neither ER7 (MSH first) nor XML");
  }
  m.type = TakeType(hl7, m.er7);
  m.model = hl7::Message::parse(m.er7, &m.modelError);
  m.controlId = m.model ? m.field("MSH-10") : ReadersControlId(hl7, m.er7);
  return m;
}

std::string MessageIdentity::field(std::string_view path) const {
  if (!model) return std::string();
  const std::optional<std::string_view> part = model->raw(path);
  return part ? std::string(*part) : std::string();
}

int MessageIdentity::number(std::string_view path) const {
  const long long value = std::strtoll(field(path).c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

Json ReadMessage(const MessageIdentity& m, TextForm form, std::vector<std::string>* warnings,
                 RecordOut shape) {
  if (warnings != nullptr) warnings->clear();
  Json out = Json::object();
  out["type"] = m.type;
  out["encoding"] = m.encoding == Encoding::kXml ? "XML" : "ER7";
  CHL7XML hl7;
  if (m.type == "ACK^R01") {
    ReadAck(hl7, m, form, out);
  } else if (m.type == "QCK^Q02") {
    ReadQueryAck(hl7, m, form, out);
  } else if (m.type == "QRY^Q02") {
    ReadQuery(hl7, m, form, out);
  } else if (m.type == "DSR^Q03" || m.type == "ORU^R01") {
    ReadSample(m, form, out, warnings, shape);
  } else if (m.type == "^" && !m.model) {
    throw RejectedError("not an HL7 message: " + m.modelError);
  } else if (m.type == "^") {
    throw RejectedError("MSH-9 \"" + m.field("MSH-9") +
                        "\" names no message type and trigger event");
  } else {
    throw RejectedError(m.type + ": not a message the library reads");
  }
  return out;
}

}  // namespace hl7xml_cli
