// Every ER7 message the library builds reads back to the values it was built from, framed or
// not, with CR, LF or CR LF segment ends and with or without the final CR.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "support/released_text.h"
#include "support/sample_description.h"
#include "support/sample_fixture.h"

namespace {

using hl7xml_test::DelimiterFreeSample;
using hl7xml_test::Describe;
using hl7xml_test::Released;
using hl7xml_test::SameBytes;

// One form of a built message; the name goes into the failure trace, since the texts differ mostly
// in control characters.
struct Variant {
  std::string name;
  std::string text;
};

std::string Replaced(std::string text, char from, const std::string& to) {
  std::string result;
  // Builds a new string in one pass, so a replacement that contains from is not replaced again:
  // "A\rB" with CR LF becomes "A\r\nB" and the inserted CR stays.
  for (char c : text) result += c == from ? to : std::string(1, c);
  return result;
}

// The built message (0x0B, segments each ended by CR, 0x1C, CR) in the forms a receiver meets.
std::vector<Variant> Variants(const std::string& framed) {
  // The cuts below rely on this ending. The text must have at least three characters, as size() -
  // 3 would otherwise wrap around and substr would throw.
  EXPECT_EQ(framed.substr(framed.size() - 3), "\r\x1c\r");
  // Drops one character in front and two behind. For "\x0bA|1\r\x1c\r", seven characters long, it
  // takes four from position 1 and gives "A|1\r"; unterminated is then "A|1".
  const std::string segments = framed.substr(1, framed.size() - 3);
  const std::string unterminated = segments.substr(0, segments.size() - 1);
  return {
      {"as built", framed},
      {"unframed", segments},
      {"LF", Replaced(framed, '\r', "\n")},
      {"CR LF", Replaced(framed, '\r', "\r\n")},
      {"unframed LF", Replaced(segments, '\r', "\n")},
      {"unframed CR LF", Replaced(segments, '\r', "\r\n")},
      {"framed without final CR", "\x0b" + unterminated + "\x1c\r"},
      {"unframed without final CR", unterminated},
  };
}

// Releases a result buffer after taking its variants.
std::vector<Variant> TakeVariants(CHL7XML& hl7, const char* built) {
  // The variants own their text, so they outlive the library's buffer; built must not be used
  // after this call.
  return Variants(Released(hl7, built));
}

// The 7 handed to the builder has to come back as the continuation, which ties the DSC segment of
// the built message to the one ParseHL7 reads. Fifty items is the most the reader keeps, so the
// largest case fills the item array completely.
TEST(Er7RoundTrip, QueryResponseReadsBackIntoAnEqualRecord) {
  CHL7XML hl7;
  char sampleId[] = "S1";
  for (int itemCount : {0, 2, 50}) {
    SCOPED_TRACE(itemCount);
    const _HL7SamInfo sent = DelimiterFreeSample(itemCount);
    for (const Variant& variant :
         TakeVariants(hl7, hl7.DSR_Q03msgHL7(7, "OK", sampleId, sent, "20261201", "20261222"))) {
      SCOPED_TRACE(variant.name);
      _HL7SamInfo read;
      // Nonzero bytes beforehand make a field that the reader forgets to clear differ from the
      // sent record.
      std::memset(&read, 0x5a, sizeof read);
      int continuation = -1;
      EXPECT_TRUE(hl7.ParseHL7(variant.text.c_str(), read, continuation));
      EXPECT_EQ(continuation, 7);
      EXPECT_EQ(Describe(read), Describe(sent));
      EXPECT_TRUE(SameBytes(read, sent));
    }
  }
}

// The counts start at 1 because the observer travels in the OBX segments; the case without items
// loses it and has its own test below.
TEST(Er7RoundTrip, SampleResultReadsBackIntoAnEqualRecord) {
  CHL7XML hl7;
  for (int itemCount : {1, 3, 50}) {
    SCOPED_TRACE(itemCount);
    const _HL7SamInfo sent = DelimiterFreeSample(itemCount);
    for (const Variant& variant : TakeVariants(hl7, hl7.ORU_R01SAMmsgHL7(sent, 1))) {
      SCOPED_TRACE(variant.name);
      _HL7SamInfo read;
      std::memset(&read, 0x5a, sizeof read);
      int continuation = -1;
      EXPECT_TRUE(hl7.ParseHL7(variant.text.c_str(), read, continuation));
      // The continuation keeps its starting value, as a sample result brings no DSC-1 to store.
      EXPECT_EQ(continuation, -1);
      EXPECT_EQ(Describe(read), Describe(sent));
      EXPECT_TRUE(SameBytes(read, sent));
    }
  }
}

TEST(Er7RoundTrip, SampleResultWithoutItemsCarriesNoObserver) {
  CHL7XML hl7;
  const _HL7SamInfo sent = DelimiterFreeSample(0);
  _HL7SamInfo expected = sent;
  // Without items there is no OBX and so no OBX-16 to carry the observer. The expected record is
  // the sent one with this field zeroed, and the other fields must still survive.
  std::memset(expected.ResponsibleObserver, 0, sizeof expected.ResponsibleObserver);
  for (const Variant& variant : TakeVariants(hl7, hl7.ORU_R01SAMmsgHL7(sent, 1))) {
    SCOPED_TRACE(variant.name);
    _HL7SamInfo read{};
    int continuation = -1;
    EXPECT_TRUE(hl7.ParseHL7(variant.text.c_str(), read, continuation));
    EXPECT_EQ(Describe(read), Describe(expected));
  }
}

TEST(Er7RoundTrip, QueryReadsBackItsValues) {
  CHL7XML hl7;
  char sampleId[] = "S-0042";
  for (const Variant& variant : TakeVariants(
           hl7, hl7.QRY_Q02msgHL7(3, sampleId, "20261201000000", "20261222235959", "Q9"))) {
    SCOPED_TRACE(variant.name);
    // Starts empty because GetQRYQ02HL7 appends; strings declared outside the loop would collect
    // the values of every variant.
    std::string controlId, id, start, end;
    // The reader wants a writable buffer, so it gets a temporary copy. That copy lives until the
    // end of this statement, which covers the call, and the variant stays unchanged for the type
    // check below.
    hl7.GetQRYQ02HL7(&std::string(variant.text)[0], controlId, id, start, end);
    EXPECT_EQ(controlId, "Q9");
    EXPECT_EQ(id, "S-0042");
    EXPECT_EQ(start, "20261201000000");
    EXPECT_EQ(end, "20261222235959");
    const char* type = hl7.GetHL7MessageType(variant.text.c_str());
    EXPECT_STREQ(type, "QRY_Q02");
    hl7.HL7XMLDelete(const_cast<char*>(type));
  }
}

TEST(Er7RoundTrip, QueryAcknowledgementReadsBackItsValues) {
  CHL7XML hl7;
  for (const Variant& variant : TakeVariants(hl7, hl7.QCK_Q02msgHL7("Q02", "C5", "NF"))) {
    SCOPED_TRACE(variant.name);
    std::string controlId = "old";
    // The control ID is replaced but the status appended, hence "was " in front of the expected
    // NF.
    std::string status = "was ";
    hl7.GetQAKHL7(&std::string(variant.text)[0], controlId, status);
    EXPECT_EQ(controlId, "C5");
    EXPECT_EQ(status, "was NF");
  }
}

TEST(Er7RoundTrip, AcknowledgementReadsBackItsValues) {
  CHL7XML hl7;
  char controlIdSent[] = "F1";
  char codeSent[] = "AE";
  char textSent[] = "Bad sample";
  // INT_MIN is the hardest error value to carry: its magnitude does not fit an int, so a reader
  // that parses the digits first and then negates would overflow.
  for (const Variant& variant :
       TakeVariants(hl7, hl7.ACKmsgHL7("R01", controlIdSent, codeSent, textSent, INT_MIN))) {
    SCOPED_TRACE(variant.name);
    char controlId[HL7XML_ACK_TEXT_CAPACITY] = "";
    char code[HL7XML_ACK_TEXT_CAPACITY] = "";
    char text[HL7XML_ACK_TEXT_CAPACITY] = "";
    // Starts at a value other than the one sent, so an MSA-6 that is not read shows up as 1.
    int error = 1;
    hl7.GetACKHL7(&std::string(variant.text)[0], controlId, code, text, error);
    EXPECT_STREQ(controlId, "F1");
    EXPECT_STREQ(code, "AE");
    EXPECT_STREQ(text, "Bad sample");
    EXPECT_EQ(error, INT_MIN);
  }
}

TEST(Er7RoundTrip, AcknowledgementOfAQueryIsNotReadAsAResultAcknowledgement) {
  CHL7XML hl7;
  char controlIdSent[] = "F1";
  char codeSent[] = "AA";
  char textSent[] = "Fine";
  // The message has a full MSA segment, so the untouched outputs below come from the event Q02
  // alone: GetACKHL7 stores nothing for an ACK with an event other than R01.
  const char* built = hl7.ACKmsgHL7("Q02", controlIdSent, codeSent, textSent, 0);
  char controlId[HL7XML_ACK_TEXT_CAPACITY] = "keep";
  char code[HL7XML_ACK_TEXT_CAPACITY] = "keep";
  char text[HL7XML_ACK_TEXT_CAPACITY] = "keep";
  int error = 9;
  // Reads straight from the library's buffer and not from a copy, so the buffer may be released
  // only after this call.
  hl7.GetACKHL7(const_cast<char*>(built), controlId, code, text, error);
  EXPECT_STREQ(controlId, "keep");
  EXPECT_STREQ(code, "keep");
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(error, 9);
  hl7.HL7XMLDelete(const_cast<char*>(built));
}

TEST(Er7RoundTrip, BuiltMessagesNameTheirType) {
  CHL7XML hl7;
  char id[] = "1";
  // The buffers are created while the table is filled and belong to the rows until the loop
  // releases them. The checks in the loop are non-fatal, so a wrong type does not skip the release
  // of the remaining buffers.
  struct Row {
    const char* built;
    const char* expected;
  } rows[] = {
      {hl7.ORU_R01SAMmsgHL7(DelimiterFreeSample(1), 1), "ORU_R01"},
      {hl7.ACKmsgHL7("R01", id, id, id, 0), "ACK_R01"},
      {hl7.QCK_Q02msgHL7("Q02", "1", "OK"), "QCK_Q02"},
      {hl7.DSR_Q03msgHL7(1, "OK", id, DelimiterFreeSample(2), "1", "2"), "DSR_Q03"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    const char* type = hl7.GetHL7MessageType(row.built);
    EXPECT_STREQ(type, row.expected);
    hl7.HL7XMLDelete(const_cast<char*>(type));
    hl7.HL7XMLDelete(const_cast<char*>(row.built));
  }
}

}  // namespace
