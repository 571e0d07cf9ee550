// Tests of the LIS simulator's answers: results acknowledged, queries answered from the worklist,
// ACKs left unanswered, anything else rejected naming its type.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "HL7XML.h"
#include "exit_codes.h"
#include "hl7_message.h"
#include "lis/responder.h"

namespace hl7xml_cli {
namespace {

// Messages are built with the library or written by hand and passed to Respond, which returns the
// answers to send and a JSON log entry. The tests read the answers back through the library's own
// parsers or search their text, and look up the log by key. Text the library builds passes through
// Taken, which copies it into a string and then releases the buffer with HL7XMLDelete, so no test
// holds a library pointer.
std::string Taken(CHL7XML& hl7, const char* buffer) {
  std::string text(buffer);
  hl7.HL7XMLDelete(const_cast<char*>(buffer));
  return text;
}

// The part of a framed answer a path names, as written.
std::string FieldOf(const std::string& answer, const char* path) {
  // An answer that does not parse gives "no message", while a path with no value gives an empty
  // string, so a failed comparison tells the two cases apart.
  const std::optional<hl7::Message> message = hl7::Message::parse(answer);
  return message ? std::string(message->raw(path).value_or("")) : "no message";
}

struct Ack {
  std::string code, controlId, text;
};

// GetACKHL7 takes a writable, zero-ended buffer, so the message is copied and a zero byte is
// added. The three outputs start empty. The call fills the control ID before the code, but Ack
// lists the code first, so keep the two orders apart when changing either.
Ack AckOf(const std::string& message) {
  CHL7XML hl7;
  std::vector<char> copy(message.begin(), message.end());
  copy.push_back('\0');
  char controlId[HL7XML_ACK_TEXT_CAPACITY] = "", code[HL7XML_ACK_TEXT_CAPACITY] = "",
       text[HL7XML_ACK_TEXT_CAPACITY] = "";
  int error = 0;
  hl7.GetACKHL7(copy.data(), controlId, code, text, error);
  return {code, controlId, text};
}

// The worklist maps a sample ID to its record. S-1 is the only sample listed, and its two items
// let a test check both the item count and the order.
Worklist OneSample() {
  return WorklistFromJson(Json::parse(
      R"({"S-1": {"PatientName": "Roe Richard", "Items": [{"ItemCode": "K"}, {"ItemCode": "NA"}]}})"));
}

// The control ID is fixed at Q-5, which the tests expect back in the answers. The queryId is the
// number that returns as the continuation of the DSR. The sample ID is copied to a string because
// the builder takes a writable pointer.
std::string Query(const char* sampleId, int queryId) {
  CHL7XML hl7;
  std::string sample = sampleId;
  return Taken(hl7, hl7.QRY_Q02msgHL7(queryId, sample.data(), "20240101", "20240102", "Q-5"));
}

// Only FillerOrderNo is filled in, and the builder uses it as the message's control ID as well.
// That is why F-42 is expected in the acknowledgment, in the log entry and in the logged record.
TEST(LisResponder, AResultIsAcknowledgedWithItsControlId) {
  CHL7XML hl7;
  _HL7SamInfo sample{};
  std::strcpy(sample.FillerOrderNo, "F-42");
  const Response response = Respond(Taken(hl7, hl7.ORU_R01SAMmsgHL7(sample, 1)), {});
  // The count is asserted, not just expected, because the next line indexes the answers and must
  // not run on an empty list.
  ASSERT_EQ(response.answers.size(), 1u);
  const Ack ack = AckOf(response.answers[0]);
  EXPECT_EQ(ack.code, "AA");
  EXPECT_EQ(ack.controlId, "F-42");
  EXPECT_EQ(response.log["type"], "ORU^R01");
  EXPECT_EQ(response.log["controlId"], "F-42");
  EXPECT_EQ(response.log["message"]["FillerOrderNo"], "F-42");
}

// A byte order mark inside the frame is dropped, and what the record cannot keep is logged.
TEST(LisResponder, AMarkedResultIsAcknowledgedAndWhatItCutIsLogged) {
  std::string obx;
  // 51 segments are one more than the 50 items a record holds. The result is still accepted with
  // AA, and the loss appears only under storedLess in the log.
  for (int i = 1; i <= 51; ++i) obx += "OBX|" + std::to_string(i) + "|NM|K||4.1\r";
  const Response response =
      Respond("\xef\xbb\xbfMSH|^~\\&|LIS|LAB|||20240101||ORU^R01|F-7|P|2.3.1\r" + obx, {});
  ASSERT_EQ(response.answers.size(), 1u);
  EXPECT_EQ(AckOf(response.answers[0]).code, "AA");
  EXPECT_EQ(response.log["controlId"], "F-7");
  ASSERT_TRUE(response.log.contains("storedLess")) << response.log.dump();
  EXPECT_EQ(response.log["storedLess"][0], "51 OBX segments, 50 stored: a record holds 50 items");
}

TEST(LisResponder, AQueryForAListedSampleGetsItsQckAndDsr) {
  // A listed sample gets two answers in a fixed order: the QCK with the query's status first, then
  // the DSR with the record. The query ID 12 goes in with the query and comes back as the DSR's
  // continuation value.
  const Response response = Respond(Query("S-1", 12), OneSample());
  ASSERT_EQ(response.answers.size(), 2u);
  CHL7XML hl7;
  std::string controlId, status;
  std::vector<char> qck(response.answers[0].begin(), response.answers[0].end());
  qck.push_back('\0');
  hl7.GetQAKHL7(qck.data(), controlId, status);
  EXPECT_EQ(controlId, "Q-5");
  EXPECT_EQ(status, "OK");
  _HL7SamInfo sample{};
  int continuation = 0;
  ASSERT_TRUE(hl7.ParseHL7(response.answers[1].c_str(), sample, continuation));
  EXPECT_STREQ(sample.PatientName, "Roe Richard");
  EXPECT_EQ(sample.ItemCount, 2);
  EXPECT_STREQ(sample.Items[1].ItemCode, "NA");
  EXPECT_EQ(continuation, 12);
  EXPECT_EQ(FieldOf(response.answers[1], "MSA-2"), "Q-5");  // the query's, for matching
  EXPECT_EQ(response.log["answers"], Json::parse(R"(["QCK^Q02", "DSR^Q03"])"));
}

// The chosen code replaces the usual AA for results and queries alike. With AE a query gets a
// single answer even though S-1 is listed, with AA it gets both QCK and DSR, and with kNone the
// list of answers is empty.
TEST(LisResponder, TheAnswerCodeChosenAnswersResultsAndQueries) {
  CHL7XML hl7;
  const std::string result = Taken(hl7, hl7.ORU_R01SAMmsgHL7(_HL7SamInfo{}, 1));
  const struct {
    Answering::Code code;
    std::string message;
    std::vector<std::string> codes;  // MSA-1 of each answer
  } rows[] = {
      {Answering::kError, result, {"AE"}},
      {Answering::kReject, result, {"AR"}},
      {Answering::kNone, result, {}},
      {Answering::kError, Query("S-1", 1), {"AE"}},
      {Answering::kAccept, Query("S-1", 1), {"AA", "AA"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message.substr(0, 40) + " " + std::to_string(row.code));
    Answering answering;
    answering.code = row.code;
    const Response response = Respond(row.message, OneSample(), answering);
    std::vector<std::string> codes;
    // Reading MSA-1 from each answer checks the number of answers and their codes in one
    // comparison.
    for (const std::string& answer : response.answers) codes.push_back(FieldOf(answer, "MSA-1"));
    EXPECT_EQ(codes, row.codes);
  }
}

TEST(LisResponder, AQueryIdBeyondIntIsClampedInTheDsr) {
  std::string query = Query("S-1", 1);
  // The search text starts at the bar before R, so adding 5 lands on the digit 1, the query ID.
  // Only that character is replaced.
  const std::size_t queryId = query.find("|R|D|1|") + 5;
  // Twenty nines are too large even for an unsigned 64-bit integer, so the digits cannot be read
  // as a number and then narrowed. The DSC segment is expected to hold 2147483647, the largest
  // 32-bit int.
  query.replace(queryId, 1, "99999999999999999999");
  const Response response = Respond(query, OneSample());
  ASSERT_EQ(response.answers.size(), 2u);
  EXPECT_NE(response.answers[1].find("\rDSC|2147483647|"), std::string::npos)
      << response.answers[1];
}

// The QCK is still sent for a sample that is not in the worklist, with NF in its QAK segment in
// place of OK. No DSR follows, because there is no record to send.
TEST(LisResponder, AQueryForAnUnknownSampleGetsNfAndNoDsr) {
  const Response response = Respond(Query("S-9", 1), OneSample());
  ASSERT_EQ(response.answers.size(), 1u);
  EXPECT_NE(response.answers[0].find("QAK|SR|NF|"), std::string::npos);
}

// Answering an acknowledgment with another could keep two systems replying to each other without
// end. The log still records it, with the acknowledgment's own code and control ID under message.
TEST(LisResponder, AnAckIsLoggedAndNotAnswered) {
  CHL7XML hl7;
  std::string controlId = "C-1";
  const Response response =
      Respond(Taken(hl7, hl7.ACKmsgHL7("Q03", controlId.data(), const_cast<char*>("AA"),
                                       const_cast<char*>("ok"), 0)),
              {});
  EXPECT_TRUE(response.answers.empty());
  EXPECT_EQ(response.log["type"], "ACK^Q03");
  EXPECT_EQ(response.log["controlId"], "C-1");
  EXPECT_EQ(response.log["message"]["acknowledgmentCode"], "AA");
  EXPECT_EQ(response.log["message"]["messageControlId"], "C-1");
}

TEST(LisResponder, AnyOtherMessageIsRejectedNamingItsType) {
  struct Row {
    const char* message;
    const char* msa;  // the MSA line of the answer
  };
  const Row rows[] = {
      {"MSH|^~\\&|A|B|||||ADT^A01|77|P|2.3.1\r",
       "MSA|AR|77|Unsupported message type ADT\\S\\A01|||0|"},
      {"hello", "MSA|AR||Not an HL7 message|||0|"},
      {"\x0b\x1c\r", "MSA|AR||Not an HL7 message|||0|"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const Response response = Respond(row.message, {});
    ASSERT_EQ(response.answers.size(), 1u);
    // The carriage returns on both sides make the search match a whole segment, not the start or
    // the middle of a longer one.
    EXPECT_NE(response.answers[0].find(std::string("\r") + row.msa + "\r"), std::string::npos)
        << response.answers[0];
  }
}

TEST(LisResponder, AWorklistWithABadRecordIsRefusedNamingSampleAndKey) {
  // The four cases are an unknown key, a value of the wrong type, a top level that is not an
  // object and a record that is not an object.
  const char* bad[] = {R"({"S-1": {"Colour": "red"}})", R"({"S-1": {"Sex": 1}})", R"([1])",
                       R"({"S-1": 5})"};
  for (const char* json : bad) {
    SCOPED_TRACE(json);
    EXPECT_THROW(WorklistFromJson(Json::parse(json)), InputError);
  }
  // The loop above has already required this same JSON to throw, so the check inside the catch is
  // reached whenever that loop passes.
  try {
    WorklistFromJson(Json::parse(R"({"S-1": {"Sex": 1}})"));
  } catch (const InputError& error) {
    EXPECT_STREQ(error.what(), "S-1.Sex: expected a text");
  }
}

// The ORU^R01 of a record whose texts are escaped by the builder, with every item filled.
std::string ResultOf(const char* patientName, const char* resultValue, int items) {
  CHL7XML hl7;
  _HL7SamInfo sample{};
  // These copies do not check lengths, so callers must pass texts that fit the record's fields and
  // no more than the 50 items it holds.
  std::strcpy(sample.FillerOrderNo, "F-9");
  std::strcpy(sample.PatientName, patientName);
  sample.ItemCount = items;
  for (int i = 0; i < items; ++i) {
    std::snprintf(sample.Items[i].ItemCode, sizeof sample.Items[i].ItemCode, "C%d", i);
    std::strcpy(sample.Items[i].ResultValue, resultValue);
  }
  return Taken(hl7, hl7.ORU_R01SAMmsgHL7(sample, 1));
}

std::string ResponseOf(const Worklist& worklist) {
  CHL7XML hl7;
  // The record is copied so that the shared worklist stays as it is. The new name already holds an
  // escape sequence, which takes the DSR through the log's handling of escapes.
  _HL7SamInfo sample = worklist.at("S-1");
  std::strcpy(sample.PatientName, "Ro\\S\\e");
  std::string sampleId = "S-1";
  return Taken(hl7, hl7.DSR_Q03msgHL7(7, "OK", sampleId.data(), sample, "20240101", "20240102"));
}

// The log line of a message whose record is written straight into it holds the same bytes as
// the one built from JSON values.
TEST(LisResponder, AWrittenRecordLogsTheBytesOfTheBuiltOne) {
  const Worklist worklist = OneSample();
  const std::string messages[] = {
      ResultOf("", "", 0),                              // empty values
      ResultOf("Roe|Richard^\\ \"quoted\"", "5.1", 3),  // escapes, a quote, a backslash
      ResultOf("M\xc3\xbcller \xe9", "\x01", 2),        // UTF-8, a stray byte, a control character
      ResultOf("Roe Richard", "12.5", 50),              // 50 items
      "MSH|^~\\&|A|B|C|D|20240101||ORU^R01|X\\T\\1|P|2.3.1\rPID|1||P\\X41\\\rOBR|1|p|F\\E\\1\r"
      "OBX|1|NM|K^Potassium||\\H\\4.1\\N\\|mmol/L|3.5-5.1\r",  // the sender's own escapes
      ResponseOf(worklist),  // a DSR^Q03 and its continuation pointer
      Query("S-1", 3),
      "not a message",
  };
  Answering written;
  written.recordWritten = true;
  int writtenRecords = 0;
  for (const std::string& message : messages) {
    const Response response = Respond(message, worklist, written);
    // A record written straight into the log is held there as a binary JSON value, so each one
    // adds 1 to the count. The null default covers entries without a message key.
    writtenRecords += response.log.value("message", Json()).is_binary();
    EXPECT_EQ(JsonLine(response.log), JsonLine(Respond(message, worklist).log)) << message;
  }
  // Six of the eight messages carry a record: the four from ResultOf, the handwritten ORU and the
  // DSR. The query and the plain text do not. Without this count the byte comparison would still
  // pass if no record took the written route.
  EXPECT_EQ(writtenRecords, 6);
}

}  // namespace
}  // namespace hl7xml_cli
