// The C test's reference: the class's own answers for the inputs of each C interface call.
#include "class_answers.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "HL7XML.h"
#include "hl7_convert.h"

namespace {

// A null sample gives a record of zeros. Otherwise sizeof record bytes are copied as they are, so
// hl7xml_sample must be at least that large and lay out its fields in the same way.
_HL7SamInfo RecordOf(const hl7xml_sample* sample) {
  _HL7SamInfo record{};
  if (sample != nullptr) std::memcpy(&record, sample, sizeof record);
  return record;
}

// For parameters the class declares as char* though the caller's text is const. It suits only
// arguments the method reads, since writing through the result could change a literal.
char* Text(const char* text) { return const_cast<char*>(text); }

// For text the class hands out as const char* but the receiver has to release, as HL7XMLDelete
// takes a plain char*.
char* Owned(const char* buffer) { return const_cast<char*>(buffer); }

// A copy of text from malloc, for the C side to free.
char* Copied(const std::string& text, size_t* length) {
  *length = text.size();
  // The extra byte holds the terminator: "AB" reports length 2 and takes 3 bytes. Copying by size
  // keeps any zero bytes inside the text. If malloc fails the result is null, though the length is
  // already set.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

using Builder = std::function<const char*(CHL7XML&, const builder_inputs&)>;

// The keys are the names class_build accepts. The table is built on the first call and kept, so
// iterators from separate calls can be compared. Each entry takes from the inputs only what its
// method needs and ignores the rest.
const std::map<std::string, Builder>& Builders() {
  static const std::map<std::string, Builder> builders = {
      {"oru_r01",
       [](CHL7XML& api, const builder_inputs& in) {
         return api.ORU_R01SAMmsgHL7(RecordOf(in.sample), in.number);
       }},
      {"ack",
       [](CHL7XML& api, const builder_inputs& in) {
         return api.ACKmsgHL7(in.trigger_event, Text(in.control_id), Text(in.code), Text(in.text),
                              in.error_condition);
       }},
      {"qry_q02",
       [](CHL7XML& api, const builder_inputs& in) {
         return api.QRY_Q02msgHL7(in.number, Text(in.sample_id), in.start_time, in.end_time,
                                  in.control_id);
       }},
      {"qck_q02",
       [](CHL7XML& api, const builder_inputs& in) {
         return api.QCK_Q02msgHL7(in.trigger_event, in.control_id, in.status);
       }},
      {"dsr_q03",
       [](CHL7XML& api, const builder_inputs& in) {
         return api.DSR_Q03msgHL7(in.number, in.status, Text(in.sample_id), RecordOf(in.sample),
                                  in.start_time, in.end_time);
       }},
      {"oru_r01_xml",
       [](CHL7XML& api, const builder_inputs& in) {
         return api.ORU_R01SAMmsgXML(RecordOf(in.sample), in.number);
       }},
      {"ack_xml",
       [](CHL7XML& api, const builder_inputs& in) { return api.ACKmsgXML(in.trigger_event); }},
      {"qry_q02_xml",
       [](CHL7XML& api, const builder_inputs& in) {
         return api.QRY_Q02msgXML(in.number, Text(in.sample_id), in.start_time, in.end_time);
       }},
      {"qck_q02_xml",
       [](CHL7XML& api, const builder_inputs& in) {
         return api.QCK_Q02msgXML(in.trigger_event, in.status);
       }},
      {"dsr_q03_xml",
       [](CHL7XML& api, const builder_inputs& in) {
         return api.DSR_Q03msgXML(in.number, in.status, Text(in.sample_id), RecordOf(in.sample),
                                  in.start_time, in.end_time);
       }},
  };
  return builders;
}

// Every text output of the readers, read from one message.
std::map<std::string, std::string> TextsOf(const char* message) {
  // Every reader runs on the message whatever its type, so a reader's answer to a message not
  // meant for it is recorded too.
  CHL7XML api;
  std::map<std::string, std::string> texts;
  const char* type = api.GetHL7MessageType(message);
  texts["message_type"] = type;
  // The map already has its own copy of the type, so the class's buffer can go; deleting it
  // earlier would leave the assignment reading freed memory.
  api.HL7XMLDelete(Owned(type));

  // Starting empty makes an output the reader leaves alone come out as an empty text.
  char id[HL7XML_ACK_TEXT_CAPACITY] = "", code[HL7XML_ACK_TEXT_CAPACITY] = "",
       text[HL7XML_ACK_TEXT_CAPACITY] = "";
  int error = 0;
  api.GetACKHL7(Text(message), id, code, text, error);
  texts["ack.control_id"] = id;
  texts["ack.code"] = code;
  texts["ack.text"] = text;

  // Indexing creates an empty string under each new key and passes a reference for the reader to
  // fill. A map's references survive later insertions, so several can be taken in one call.
  api.GetQAKHL7(Text(message), texts["qck_q02.control_id"], texts["qck_q02.status"]);
  api.GetQAK(Text(message), texts["qck_q02_xml.status"]);
  api.GetQRYQ02HL7(Text(message), texts["qry_q02.control_id"], texts["qry_q02.sample_id"],
                   texts["qry_q02.start_time"], texts["qry_q02.end_time"]);
  api.GetQRYQ02XML(Text(message), texts["qry_q02_xml.sample_id"], texts["qry_q02_xml.start_time"],
                   texts["qry_q02_xml.end_time"]);
  return texts;
}

}  // namespace

extern "C" {

char* class_build(const char* builder, const builder_inputs* inputs) {
  const auto found = Builders().find(builder);
  if (found == Builders().end()) return nullptr;
  CHL7XML api;
  // The text is passed on without a copy and api is destroyed on return, so a builder's result
  // must not depend on the object that made it.
  return Owned(found->second(api, *inputs));
}

void class_read_text(const char* output, const char* message, char* text, size_t size) {
  const std::map<std::string, std::string> texts = TextsOf(message);
  const auto found = texts.find(output);
  // An unknown output name gives an empty text, the same as an output that is really empty.
  const std::string value = found != texts.end() ? found->second : std::string();
  // Longer values are cut: with size 4, "ABCDE" becomes "ABC". The size must be at least 1, or
  // size - 1 wraps around.
  std::strncpy(text, value.c_str(), size - 1);
  text[size - 1] = '\0';
}

int class_read_number(const char* output, const char* message) {
  CHL7XML api;
  const std::string name = output;
  _HL7SamInfo sample{};
  int number = 0;
  if (name == "parse") return api.ParseHL7(message, sample, number) ? 1 : 0;
  // The comma drops the parse result and returns the number that the call has just set.
  if (name == "parse.continuation") return api.ParseHL7(message, sample, number), number;
  if (name == "dsr_q03_xml") return api.GetDSRQ03XML(Text(message), sample) ? 1 : 0;
  if (name == "ack.error_condition") {
    char id[HL7XML_ACK_TEXT_CAPACITY], code[HL7XML_ACK_TEXT_CAPACITY],
        text[HL7XML_ACK_TEXT_CAPACITY];
    api.GetACKHL7(Text(message), id, code, text, number);
    return number;
  }
  // An unknown output name gives -1.
  return -1;
}

void class_read_sample(const char* reader, const char* message, hl7xml_sample* sample) {
  CHL7XML api;
  const std::string name = reader;
  _HL7SamInfo record{};
  int continuation = 0;
  // The readers' success is ignored, so the caller gets whatever a failed read left in the record.
  // An unknown reader name leaves it all zeros.
  if (name == "parse") api.ParseHL7(message, record, continuation);
  if (name == "dsr_q03_xml") api.GetDSRQ03XML(Text(message), record);
  if (name == "oru_r01_xml") api.GetORUR01XML(Text(message), record);
  std::memcpy(sample, &record, sizeof record);
}

int class_convert(const char* er7, size_t length, char** xml, size_t* xml_length) {
  std::string document;
  const int answer = CHL7XML().HL72XML(std::string(er7, length), document);
  *xml = answer == 0 ? Copied(document, xml_length) : nullptr;
  // On a nonzero answer the document is null and xml_length is not written. Zero with a null
  // document means the copy could not be allocated.
  return answer;
}

char* class_to_er7(const char* xml, size_t length, size_t* er7_length) {
  std::string er7, error;
  // Success adds one framing byte at each end, so 10 bytes become 12. On failure er7 is returned
  // unframed, as the encoder left it, and the error text is dropped; a null result means only that
  // malloc failed.
  if (hl7::encodeER7(std::string(xml, length), er7, error)) er7 = "\x0b" + er7 + "\x1c";
  return Copied(er7, er7_length);
}

}  // extern "C"
