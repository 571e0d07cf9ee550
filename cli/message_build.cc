// The five messages' own arguments (names, defaults, which encoding carries them) and the calls
// of the library's message builders.
#include "message_build.h"

#include <algorithm>
#include <new>

#include "exit_codes.h"

namespace hl7xml_cli {
namespace {

// Builds messages from JSON through one table that gives each message its arguments, their
// defaults and whether the XML form takes them. BuildRequestFromJson checks the keys against that
// table, then fills a request with given or default values, and BuildMessage passes the request to
// the library call for its kind and encoding. The table and CallBuilder must agree on names and
// types, because CallBuilder fetches arguments by name. The library's result buffer is copied and
// released in TakenBuffer.
struct Argument {
  const char* name;
  bool isInteger;
  const char* defaultValue;
  bool inXml;  // the XML builder takes it too
};

// carriesRecord marks messages whose JSON object also holds the sample record's fields beside the
// arguments listed here.
struct MessageForm {
  const char* name;
  MessageKind kind;
  bool carriesRecord;
  std::vector<Argument> arguments;
};

// Built once, on the first call, and never changed, so references and pointers into it stay valid
// for the whole run.
const std::vector<MessageForm>& Forms() {
  static const std::vector<MessageForm> forms = {
      {"oru", MessageKind::kOru, true, {{"setId", true, "1", true}}},
      {"ack",
       MessageKind::kAck,
       false,
       {{"triggerEvent", false, "R01", true},
        {"messageControlId", false, "", false},
        {"acknowledgmentCode", false, "AA", false},
        {"textMessage", false, "", false},
        {"errorCondition", true, "0", false}}},
      {"qry",
       MessageKind::kQry,
       false,
       {{"queryId", true, "1", true},
        {"sampleId", false, "", true},
        {"startTime", false, "", true},
        {"endTime", false, "", true},
        {"messageControlId", false, "", false}}},
      {"qck",
       MessageKind::kQck,
       false,
       {{"triggerEvent", false, "Q02", true},
        {"messageControlId", false, "", false},
        {"queryResponseStatus", false, "OK", true}}},
      {"dsr",
       MessageKind::kDsr,
       true,
       {{"queryId", true, "1", true},
        {"queryResponseStatus", false, "OK", true},
        {"sampleId", false, "", true},
        {"startTime", false, "", true},
        {"endTime", false, "", true}}},
  };
  return forms;
}

const MessageForm& FormOf(MessageKind kind) {
  const auto& forms = Forms();
  // The result is used without a check for the end, so every MessageKind needs its row in Forms.
  return *std::find_if(forms.begin(), forms.end(),
                       [&](const MessageForm& message) { return message.kind == kind; });
}

const Argument* FindArgument(const MessageForm& message, const std::string& name) {
  for (const Argument& argument : message.arguments) {
    if (name == argument.name) return &argument;
  }
  return nullptr;
}

// The table, not the JSON value, decides which map is filled; CallBuilder looks in the same one.
void StoreArgument(const Argument& argument, const Json& value, TextForm form,
                   BuildRequest& request) {
  if (argument.isInteger) {
    request.integers[argument.name] = IntegerValue(value, argument.name);
  } else {
    request.texts[argument.name] = FieldText(TextValue(value, argument.name), form);
  }
}

void CheckKey(const MessageForm& message, Encoding encoding, const std::string& key) {
  // Record keys pass for both encodings, but only in messages that carry a record; for ack they
  // are unknown keys.
  if (message.carriesRecord && IsRecordKey(key)) return;
  const Argument* argument = FindArgument(message, key);
  if (argument == nullptr) throw InputError(key + ": unknown key for " + message.name);
  // For example, messageControlId is known to ack but marked as not in XML, so it is refused for
  // kXml and accepted for kEr7.
  if (encoding == Encoding::kXml && !argument->inXml) {
    throw InputError(key + ": the XML " + message.name + " has no place for it");
  }
}

const char* CallBuilder(CHL7XML& hl7, const BuildRequest& r) {
  // The cast only fits the library's char* parameters. The pointers lead into the request's own
  // strings, so the request must outlive the call. A name missing from the map makes at throw
  // std::out_of_range.
  auto text = [&](const char* name) { return const_cast<char*>(r.texts.at(name).c_str()); };
  auto integer = [&](const char* name) { return r.integers.at(name); };
  const bool xml = r.encoding == Encoding::kXml;
  switch (r.kind) {
    case MessageKind::kOru:
      return xml ? hl7.ORU_R01SAMmsgXML(r.sample, integer("setId"))
                 : hl7.ORU_R01SAMmsgHL7(r.sample, integer("setId"));
    case MessageKind::kAck:
      return xml ? hl7.ACKmsgXML(text("triggerEvent"))
                 : hl7.ACKmsgHL7(text("triggerEvent"), text("messageControlId"),
                                 text("acknowledgmentCode"), text("textMessage"),
                                 integer("errorCondition"));
    case MessageKind::kQry:
      return xml ? hl7.QRY_Q02msgXML(integer("queryId"), text("sampleId"), text("startTime"),
                                     text("endTime"))
                 : hl7.QRY_Q02msgHL7(integer("queryId"), text("sampleId"), text("startTime"),
                                     text("endTime"), text("messageControlId"));
    case MessageKind::kQck:
      return xml ? hl7.QCK_Q02msgXML(text("triggerEvent"), text("queryResponseStatus"))
                 : hl7.QCK_Q02msgHL7(text("triggerEvent"), text("messageControlId"),
                                     text("queryResponseStatus"));
    case MessageKind::kDsr:
      return xml ? hl7.DSR_Q03msgXML(integer("queryId"), text("queryResponseStatus"),
                                     text("sampleId"), r.sample, text("startTime"), text("endTime"))
                 : hl7.DSR_Q03msgHL7(integer("queryId"), text("queryResponseStatus"),
                                     text("sampleId"), r.sample, text("startTime"),
                                     text("endTime"));
  }
  // Reached only for a value outside the enum; TakenBuffer then throws std::bad_alloc for the
  // null.
  return nullptr;
}

}  // namespace

std::vector<std::string> MessageKindNames() {
  std::vector<std::string> names;
  for (const MessageForm& message : Forms()) names.emplace_back(message.name);
  return names;
}

MessageKind MessageKindNamed(const std::string& name) {
  for (const MessageForm& message : Forms()) {
    if (name == message.name) return message.kind;
  }
  throw InputError(name + ": not a message (oru, ack, qry, qck, dsr)");
}

std::string TakenBuffer(CHL7XML& hl7, const char* buffer) {
  // Must come first, as a std::string cannot be made from a null pointer.
  if (buffer == nullptr) throw std::bad_alloc();
  std::string text(buffer);
  // The text is copied before this release; the caller's pointer is invalid afterwards.
  hl7.HL7XMLDelete(const_cast<char*>(buffer));
  return text;
}

BuildRequest BuildRequestFromJson(const Json& object, MessageKind kind, Encoding encoding,
                                  TextForm form) {
  if (!object.is_object()) throw InputError("the input is not a JSON object");
  const MessageForm& message = FormOf(kind);
  BuildRequest request;
  request.kind = kind;
  request.encoding = encoding;
  // All keys are checked before any value is read, so an unknown key is reported ahead of a bad
  // value.
  for (const auto& item : object.items()) CheckKey(message, encoding, item.key());
  // Every argument gets an entry, which CallBuilder relies on. An empty object for ack gives R01,
  // an empty control id, AA, an empty text and error condition 0.
  for (const Argument& argument : message.arguments) {
    const auto found = object.find(argument.name);
    if (found != object.end()) {
      StoreArgument(argument, *found, form, request);
    } else if (argument.isInteger) {
      // An integer row in Forms therefore needs a default that std::stoi can read.
      request.integers[argument.name] = std::stoi(argument.defaultValue);
    } else {
      // Defaults skip FieldText, so they must be written in the table just as the field should
      // carry them.
      request.texts[argument.name] = argument.defaultValue;
    }
  }
  // The same object is read again for the record; it may also hold the message's own arguments,
  // already checked above.
  if (message.carriesRecord) RecordFromJson(object, form, request.sample);
  return request;
}

std::string BuildMessage(const BuildRequest& request) {
  CHL7XML hl7;
  return TakenBuffer(hl7, CallBuilder(hl7, request));
}

}  // namespace hl7xml_cli
