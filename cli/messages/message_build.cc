// The five messages' own arguments (names, defaults, which encoding carries them) and the calls
// of the library's message builders.
#include "messages/message_build.h"

#include <algorithm>
#include <new>

#include "exit_codes.h"

namespace hl7xml_cli {
namespace {

// One key of a message's JSON object. The name is also the key under which CallBuilder looks the
// value up, so a name changed in the table must change there too.
struct Argument {
  const char* name;
  bool isInteger;
  // Text for both kinds: an integer's default goes through std::stoi, so it must hold a number.
  const char* defaultValue;
  bool inXml;  // the XML builder takes it too
};

struct MessageForm {
  const char* name;
  MessageKind kind;
  const char* type;  // as read prints it
  bool carriesRecord;
  std::vector<Argument> arguments;
};

// Keys of what read prints that say what the message is, not what goes into it.
constexpr const char* kTypeKey = "type";
constexpr const char* kEncodingKey = "encoding";
// The DSC-1 that read gives for an ER7 DSR^Q03, which its builder writes from queryId.
constexpr const char* kContinuationKey = "continuationPointer";

// Built once, on the first call, and never changed, so the pointers and references that the
// lookups below hand out stay valid. A new MessageKind needs a row here and a case in CallBuilder.
const std::vector<MessageForm>& Forms() {
  static const std::vector<MessageForm> forms = {
      {"oru", MessageKind::kOru, "ORU^R01", true, {{"setId", true, "1", true}}},
      {"ack",
       MessageKind::kAck,
       "ACK^R01",
       false,
       {{"triggerEvent", false, "R01", true},
        {"messageControlId", false, "", false},
        {"acknowledgmentCode", false, "AA", false},
        {"textMessage", false, "", false},
        {"errorCondition", true, "0", false}}},
      {"qry",
       MessageKind::kQry,
       "QRY^Q02",
       false,
       {{"queryId", true, "1", true},
        {"sampleId", false, "", true},
        {"startTime", false, "", true},
        {"endTime", false, "", true},
        {"messageControlId", false, "", false}}},
      {"qck",
       MessageKind::kQck,
       "QCK^Q02",
       false,
       {{"triggerEvent", false, "Q02", true},
        {"messageControlId", false, "", false},
        {"queryResponseStatus", false, "OK", true}}},
      {"dsr",
       MessageKind::kDsr,
       "DSR^Q03",
       true,
       {{"queryId", true, "1", true},
        {"queryResponseStatus", false, "OK", true},
        {"sampleId", false, "", true},
        {"startTime", false, "", true},
        {"endTime", false, "", true}}},
  };
  return forms;
}

// Each MessageKind has one row in the table, so the search finds it and needs no answer for a
// miss.
const MessageForm& FormOf(MessageKind kind) {
  const auto& forms = Forms();
  return *std::find_if(forms.begin(), forms.end(),
                       [&](const MessageForm& message) { return message.kind == kind; });
}

const Argument* FindArgument(const MessageForm& message, const std::string& name) {
  for (const Argument& argument : message.arguments) {
    if (name == argument.name) return &argument;
  }
  return nullptr;
}

// Only text goes through FieldText with the form; both maps are keyed by the argument's name.
void StoreArgument(const Argument& argument, const Json& value, TextForm form,
                   BuildRequest& request) {
  if (argument.isInteger) {
    request.integers[argument.name] = IntegerValue(value, argument.name);
  } else {
    request.texts[argument.name] = FieldText(TextValue(value, argument.name), form);
  }
}

// True for a key the object may hold: a record key of a message with a record, an argument, or
// what read prints besides.
bool IsKnownKey(const MessageForm& message, const std::string& key) {
  // A record key counts only for oru and dsr; in an ack, qry or qck object it is unknown unless it
  // is also an argument.
  return (message.carriesRecord && IsRecordKey(key)) || FindArgument(message, key) != nullptr ||
         key == kTypeKey || key == kEncodingKey ||
         (message.kind == MessageKind::kDsr && key == kContinuationKey);
}

// A key whose value the builder writes itself: kept for the read-back check.
bool IsDerived(const MessageForm& message, Encoding encoding, const std::string& key) {
  // Holds for either encoding. No kind is tested, as IsKnownKey has by then let the key through
  // for a DSR^Q03 only.
  if (key == kContinuationKey) return true;
  const Argument* argument = FindArgument(message, key);
  // The messageControlId of an ack is derived in XML but an ordinary argument in ER7, as its inXml
  // is false.
  return argument != nullptr && encoding == Encoding::kXml && !argument->inXml;
}

const MessageForm* FormNamed(const std::string& name) {
  for (const MessageForm& message : Forms()) {
    if (name == message.name) return &message;
  }
  return nullptr;
}

// Expects texts and integers to hold an entry for each argument of the kind, given or defaulted,
// as BuildRequestFromJson leaves them; at() throws std::out_of_range for a name that is not there.
// The returned buffer is the library's and goes to TakenBuffer.
const char* CallBuilder(CHL7XML& hl7, const BuildRequest& r) {
  // The builders take char*, hence the cast; the pointers lead into r.texts and hold only as long
  // as r does.
  auto text = [&](const char* name) { return const_cast<char*>(r.texts.at(name).c_str()); };
  auto integer = [&](const char* name) { return r.integers.at(name); };
  const bool xml = r.encoding == Encoding::kXml;
  switch (r.kind) {
    case MessageKind::kOru:
      return xml ? hl7.ORU_R01SAMmsgXML(r.sample, integer("setId"))
                 : hl7.ORU_R01SAMmsgHL7(r.sample, integer("setId"));
    case MessageKind::kAck:
      // The XML call leaves out the arguments whose inXml is false in the table: for an ack only
      // the trigger event is passed on.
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
  // Reached only by a value outside the enum; TakenBuffer answers the null with std::bad_alloc.
  return nullptr;
}

}  // namespace

std::vector<std::string> MessageKindNames() {
  std::vector<std::string> names;
  for (const MessageForm& message : Forms()) names.emplace_back(message.name);
  return names;
}

std::string MessageKindName(MessageKind kind) { return FormOf(kind).name; }

MessageKind MessageKindNamed(const std::string& name) {
  if (const MessageForm* message = FormNamed(name)) return message->kind;
  throw InputError(name + ": not a message (oru, ack, qry, qck, dsr)");
}

MessageKind MessageKindOf(const Json& object, const std::string& subcommand) {
  // Input that is no object counts as one without a type, so the subcommand decides alone;
  // BuildRequestFromJson refuses such input later.
  const auto type = object.is_object() ? object.find(kTypeKey) : object.end();
  if (type == object.end()) {
    if (subcommand.empty()) {
      throw InputError("no message named: give oru, ack, qry, qck or dsr, or a \"type\" key");
    }
    return MessageKindNamed(subcommand);
  }
  const std::string typeName = TextValue(*type, kTypeKey);
  const auto& forms = Forms();
  const auto form = std::find_if(forms.begin(), forms.end(), [&](const MessageForm& message) {
    return typeName == message.type;
  });
  if (form == forms.end()) {
    throw InputError("type: " + typeName +
                     " is none of ORU^R01, ACK^R01, QRY^Q02, QCK^Q02, DSR^Q03");
  }
  // With the type "ORU^R01" and the subcommand ack, kAck differs from kOru and the build is
  // refused. An unknown subcommand throws from MessageKindNamed instead.
  if (!subcommand.empty() && MessageKindNamed(subcommand) != form->kind) {
    throw InputError("type: " + typeName + " is not a message of " + subcommand);
  }
  return form->kind;
}

Encoding EncodingOf(const Json& object, bool xml) {
  const auto found = object.is_object() ? object.find(kEncodingKey) : object.end();
  // A false xml means that --xml was not given, not that ER7 was asked for: an "encoding" of XML
  // then still gives XML.
  if (found == object.end()) return xml ? Encoding::kXml : Encoding::kEr7;
  const std::string encoding = TextValue(*found, kEncodingKey);
  if (encoding != "XML" && encoding != "ER7") {
    throw InputError("encoding: " + encoding + " is neither ER7 nor XML");
  }
  if (xml && encoding == "ER7") throw InputError("encoding: ER7, but --xml asks for XML");
  return encoding == "XML" ? Encoding::kXml : Encoding::kEr7;
}

std::string TakenBuffer(CHL7XML& hl7, const char* buffer) {
  if (buffer == nullptr) throw std::bad_alloc();
  // Copied before the release, since the buffer is gone after it.
  std::string text(buffer);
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
  // This pass refuses unknown keys and sets derived values aside; the next one walks the table, so
  // each argument gets an entry whether the object names it or not.
  for (const auto& [key, value] : object.items()) {
    if (!IsKnownKey(message, key)) throw InputError(key + ": unknown key for " + message.name);
    if (IsDerived(message, encoding, key)) request.derived[key] = value;
  }
  for (const Argument& argument : message.arguments) {
    const auto found = object.find(argument.name);
    // A derived key takes its default here although the object holds it. For an XML ack with
    // messageControlId "77", derived keeps "77" and texts gets the empty default, which the XML
    // builder is not passed.
    if (found != object.end() && !IsDerived(message, encoding, argument.name)) {
      StoreArgument(argument, *found, form, request);
    } else if (argument.isInteger) {
      request.integers[argument.name] = std::stoi(argument.defaultValue);
    } else {
      // Defaults are stored as the table writes them, without FieldText.
      request.texts[argument.name] = argument.defaultValue;
    }
  }
  // For the other kinds sample keeps its zeroed initial state.
  if (message.carriesRecord) RecordFromJson(object, form, request.sample);
  return request;
}

std::string BuildMessage(const BuildRequest& request) {
  CHL7XML hl7;
  // The same hl7 makes and releases the buffer. The request's derived values are not looked at
  // here: comparing the built message with them is left to the caller.
  return TakenBuffer(hl7, CallBuilder(hl7, request));
}

}  // namespace hl7xml_cli
