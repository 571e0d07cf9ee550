// The compact tree holds exactly what the readers see of the whole document's tree, on edge cases,
// every cut of real messages, random damage and the fuzzers' regression inputs.
#include "core/received_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "core/received_tree_reference.h"

namespace {

void ExpectSameReading(const std::string& text) {
  EXPECT_EQ(hl7xml::ReadingOfTree(text.c_str()), hl7xml::ReadingOfWholeDocument(text.c_str()));
}

struct Row {
  const char* trace;
  std::string text;
};

TEST(ReceivedTree, ReadsLikeTheWholeDocument) {
  const std::vector<Row> rows = {
      {"empty", ""},
      {"text only", "no markup"},
      {"message", "<QCK_Q02><MSH><MSH.1>|</MSH.1></MSH><QAK><QAK.2>OK</QAK.2></QAK></QCK_Q02>"},
      {"framed", "\x0b<ORU_R01><MSH/><PID><PID.3>1</PID.3></PID></ORU_R01>\r\x1c\r"},
      {"declaration, comment, byte order mark",
       "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- c --><r><s>\xe9</s></r>"},
      {"legacy then utf-8 text", "<?xml encoding='latin'?><r><s>\xc3\xa9</s><t/></r>"},
      {"text, comments, unknowns and CDATA among segments",
       "<r> t1 <!--x--><s>a</s><!DOCTYPE d><![CDATA[<s>]]>  t2 <?pi?><u/></r>"},
      {"attributes on the root", "<r xmlns=\"urn:hl7-org:v2xml\" a='1'><s/></r>"},
      {"duplicate root attribute", "<r a='1' a='2'><s/></r>"},
      {"bad root attribute", "<r a><s/></r>"},
      {"empty root", "<r/><s/>"},
      {"root cut in its name", "<DSR_Q03"},
      {"root cut in its start tag", "<DSR_Q03 a='1'"},
      {"segment cut", "<r><s><f>1</f><g>2"},
      {"segment with a wrong end tag", "<r><s><f>1</g></s><t/></r>"},
      {"root with a wrong end tag", "<r><s/></q><t/>"},
      {"second root", "<r><s/></r><q><t/></q>"},
      {"text before the root", "x<r><s/></r>"},
      {"element name of a high byte", "<r><\xe9><f/></\xe9></r>"},
      {"entities", "<r><s a='&amp;&#x41;'>&lt;&#65;&unknown;</s></r>"},
      {"bad character reference", "<r><s>&#xZZ;</s><t/></r>"},
      {"white space in end tags", "<r ><s >x</s ></r >"},
      {"end tag longer than the name", "<r><s>x</st></r>"},
      {"first child not a text", "<r><s><!--c-->x</s><t><u/>y</t><v>  <w/></v></r>"},
      {"blank text then text", "<r><s> </s><t>  a  b  </t></r>"},
      {"CDATA first", "<r><s><![CDATA[a<b]]>c</s><t><![CDATA[open</t></r>"},
      {"NUL by reference", "<r><s>a&#0;b</s><t>&#x0;</t></r>"},
      {"duplicate attribute on a segment", "<r><s a='1' a='1'/><t/></r>"},
      {"duplicate attribute, empty element", "<r><s a='1' b='' a='2'>x</s></r>"},
      {"unknown nodes", "<r><s><!x><?y?><f>1</f></s></r>"},
      {"element cut in an attribute", "<r><s><f a='1"},
      {"end tag cut", "<r><s><f>1</f"},
      {"names of 254, 255 and 300 bytes",
       "<r><" + std::string(254, 'a') + ">1</" + std::string(254, 'a') + "><" +
           std::string(255, 'b') + "/><" + std::string(300, 'c') + "><d>2</d></" +
           std::string(300, 'c') + "></r>"},
      {"siblings after a deep subtree", "<r><s><f><c><d><e/></d></c></f><g>1</g></s><t>2</t></r>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    ExpectSameReading(row.text);
  }
}

std::vector<std::string> BuiltMessages() {
  CHL7XML hl7;
  _HL7SamInfo sample{};
  std::snprintf(sample.PatientName, sizeof sample.PatientName, "DOE^JANE");
  sample.ItemCount = 2;
  std::vector<std::string> messages;
  for (const char* built :
       {hl7.QCK_Q02msgXML("Q02", "OK"), hl7.ORU_R01SAMmsgXML(sample, 1), hl7.ACKmsgXML("R01")}) {
    messages.emplace_back(built != nullptr ? built : "");
    hl7.HL7XMLDelete(const_cast<char*>(built));
  }
  return messages;
}

TEST(ReceivedTree, ReadsEveryCutOfAMessageLikeTheWholeDocument) {
  for (const std::string& message : BuiltMessages()) {
    ASSERT_FALSE(message.empty());
    for (std::size_t length = 0; length <= message.size(); ++length) {
      SCOPED_TRACE(length);
      ExpectSameReading(message.substr(0, length));
    }
  }
}

TEST(ReceivedTree, ReadsDamagedMessagesLikeTheWholeDocument) {
  static const char kBytes[] = "<>/!?-[]&#;'\"= x\xe9\xc3\xef\xbb\xbf";
  std::mt19937 random(15);
  for (const std::string& message : BuiltMessages()) {
    for (int round = 0; round < 2000; ++round) {
      std::string damaged = message;
      for (int change = 0; change < 3; ++change) {
        const std::size_t at = random() % damaged.size();
        damaged[at] = kBytes[random() % (sizeof kBytes - 1)];
      }
      SCOPED_TRACE(damaged);
      ExpectSameReading(damaged);
    }
  }
}

TEST(ReceivedTree, ReadsTheFuzzRegressionInputsLikeTheWholeDocument) {
  for (const auto& entry : std::filesystem::directory_iterator(HL7XML_XML_REGRESSION_DIR)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().string());
    ExpectSameReading(text.c_str());  // up to the first NUL, as a reader sees it
  }
}

}  // namespace
