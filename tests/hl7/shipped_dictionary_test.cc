// HL72XML with the shipped dictionary: the library's own messages read back alike from ER7 and
// from the converted XML, standard messages convert to the expected elements, and every message
// structure of the dictionary converts.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "support/released_text.h"
#include "support/sample_description.h"
#include "support/sample_fixture.h"

namespace {

using hl7xml_test::Describe;
using hl7xml_test::PutNumberedItems;
using hl7xml_test::Released;
using hl7xml_test::SameBytes;
using hl7xml_test::SampleOf;

// Converts ER7 messages with HL72XML and checks the XML in three ways. Messages built by the
// library are stripped of their frame, converted, and read back from both forms, which must agree.
// Handwritten messages are searched for expected fragments. Finally, the Dictionary class reads
// hl7v2xml.dat, the file that guides the conversion, and messages generated from it exercise its
// structures with values that name their own place. The tests therefore need that file in the
// working directory.
const char kNamespace[] = " xmlns=\"urn:hl7-org:v2xml\"";

struct Conversion {
  int result;
  std::string xml;
};

// Converts with the dictionary in the working directory; the converter's element echo on
// standard output is dropped.
Conversion Convert(const std::string& er7) {
  CHL7XML hl7;
  // Neither start value can pass for a result: -1 is not success, and "stale" is not a document,
  // so a conversion that leaves either one unset is noticed.
  Conversion conversion{-1, "stale"};
  testing::internal::CaptureStdout();
  conversion.result = hl7.HL72XML(er7, conversion.xml);
  // Ends the capture begun above. GoogleTest allows one capture of standard output at a time, so
  // without this call the next conversion would abort the run.
  testing::internal::GetCapturedStdout();
  return conversion;
}

// The segments of a built message without the MLLP frame, which the converter does not take.
std::string Unframed(CHL7XML& hl7, const char* built) {
  const std::string framed = Released(hl7, built);
  EXPECT_EQ(framed.front(), '\x0b');
  EXPECT_EQ(framed.substr(framed.size() - 2), "\x1c\r");
  // Three bytes go: the start byte in front, and the end byte and carriage return behind. A framed
  // text of 10 bytes gives the 7 bytes from index 1 on.
  return framed.substr(1, framed.size() - 3);
}

// Names of the document element's children when the text is a well-formed document whose
// element is named root.
testing::AssertionResult WellFormed(const std::string& xml, const std::string& root,
                                    std::vector<std::string>* segments = nullptr) {
  TiXmlDocument document;
  document.Parse(xml.c_str());
  if (document.Error()) return testing::AssertionFailure() << document.ErrorDesc() << ": " << xml;
  const TiXmlElement* message = document.RootElement();
  // The null check comes first, because a document without any element has no root to ask for its
  // name.
  if (message == nullptr || message->ValueStr() != root)
    return testing::AssertionFailure() << "no document element " << root << ": " << xml;
  // Only direct children are collected, so the list shows the segments in document order without
  // their fields. Names are appended to the caller's vector, which should be empty beforehand.
  for (const TiXmlElement* segment = message->FirstChildElement(); segment != nullptr;
       segment = segment->NextSiblingElement()) {
    if (segments != nullptr) segments->push_back(segment->ValueStr());
  }
  return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// The library's messages: the XML readers read the converted XML as the ER7 readers read the ER7
// ---------------------------------------------------------------------------------------------

// A record whose texts hold no delimiter and no surrounding blanks (the converter trims values);
// every other item has no access checks, an empty component inside its DSR^Q03 item line.
_HL7SamInfo Sample(int itemCount) {
  // The texts are chosen to strain the conversion: the patient name holds the single byte FC,
  // which is not valid UTF-8 there, the clinical text holds angle brackets, quotes and inner
  // blanks, and one number is negative.
  _HL7SamInfo s = SampleOf({"20240611-0042", "ORD-77812", "serum", "M\xfcller Anna", "F", 19790321,
                            -42, "MRN-120044", "P-8812", "ALT-1", "555-0142", "Dr. Adler", "tech07",
                            "fasting <8 h> \"calm\"", "20240611093000", "R"});
  PutNumberedItems(s, itemCount);
  return s;
}

TEST(ShippedDictionary, SampleMessagesReadBackAsFromEr7) {
  CHL7XML hl7;
  char sampleId[] = "20240611-0042";
  struct Row {
    std::string name;
    std::string er7;
    std::string root;
    bool readsXml;  // GetDSRQ03XML (true) or GetORUR01XML
  } rows[] = {
      {"ORU^R01, three results", Unframed(hl7, hl7.ORU_R01SAMmsgHL7(Sample(3), 1)), "ORU_R01",
       false},
      {"ORU^R01, no result", Unframed(hl7, hl7.ORU_R01SAMmsgHL7(Sample(0), 2)), "ORU_R01", false},
      {"DSR^Q03, three tests",
       Unframed(hl7, hl7.DSR_Q03msgHL7(7, "OK", sampleId, Sample(3), "20240611000000",
                                       "20240611235959")),
       "DSR_Q03", true},
      {"DSR^Q03, no test", Unframed(hl7, hl7.DSR_Q03msgHL7(7, "NF", sampleId, Sample(0), "", "")),
       "DSR_Q03", true},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    Conversion converted = Convert(row.er7);
    ASSERT_EQ(converted.result, 0);
    EXPECT_TRUE(WellFormed(converted.xml, row.root));
    // The name holds a Latin-1 byte: the document says so.
    EXPECT_EQ(converted.xml.rfind(std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><") +
                                      row.root + kNamespace + ">",
                                  0),
              0u);

    _HL7SamInfo fromEr7;
    _HL7SamInfo fromXml;
    int continuation = 0;
    EXPECT_TRUE(hl7.ParseHL7(row.er7.c_str(), fromEr7, continuation));
    if (row.readsXml) {
      EXPECT_TRUE(hl7.GetDSRQ03XML(converted.xml.data(), fromXml));
    } else {
      hl7.GetORUR01XML(converted.xml.data(), fromXml);
    }
    EXPECT_EQ(Describe(fromXml), Describe(fromEr7));
    EXPECT_TRUE(SameBytes(fromXml, fromEr7));
    EXPECT_EQ(std::string(fromEr7.PatientIdExternal), "MRN-120044");  // the ER7 side read it
  }
}

// The reader for ER7 also returns the control ID, which the XML reader does not, so only the
// sample and the two times are compared.
TEST(ShippedDictionary, QueryReadsBackAsFromEr7) {
  CHL7XML hl7;
  char sampleId[] = "20240611-0042";
  const std::string er7 =
      Unframed(hl7, hl7.QRY_Q02msgHL7(7, sampleId, "20240611000000", "20240611235959", "MSG-2"));
  Conversion converted = Convert(er7);
  ASSERT_EQ(converted.result, 0);
  EXPECT_TRUE(WellFormed(converted.xml, "QRY_Q02"));

  std::string controlId, er7Sample, er7Start, er7End;
  hl7.GetQRYQ02HL7(const_cast<char*>(er7.c_str()), controlId, er7Sample, er7Start, er7End);
  std::string xmlSample, xmlStart, xmlEnd;
  hl7.GetQRYQ02XML(converted.xml.data(), xmlSample, xmlStart, xmlEnd);
  // Pinned to the value that was sent, since two readers that both returned nothing would agree as
  // well.
  EXPECT_EQ(er7Sample, "20240611-0042");
  EXPECT_EQ(xmlSample, er7Sample);
  EXPECT_EQ(xmlStart, er7Start);
  EXPECT_EQ(xmlEnd, er7End);
}

TEST(ShippedDictionary, QueryAcknowledgementReadsBackAsFromEr7) {
  CHL7XML hl7;
  const std::string er7 = Unframed(hl7, hl7.QCK_Q02msgHL7("Q02", "MSG-2", "OK"));
  Conversion converted = Convert(er7);
  ASSERT_EQ(converted.result, 0);
  EXPECT_TRUE(WellFormed(converted.xml, "QCK_Q02"));

  std::string controlId, er7Status;
  hl7.GetQAKHL7(const_cast<char*>(er7.c_str()), controlId, er7Status);
  std::string xmlStatus;
  hl7.GetQAK(converted.xml.data(), xmlStatus);
  EXPECT_EQ(er7Status, "OK");
  EXPECT_EQ(xmlStatus, er7Status);
}

// Text of the first element of that name in the document, or of its first component.
std::string TextOf(const TiXmlNode* node, const std::string& name) {
  // Goes depth first: a child and all that lies below it are searched before its next sibling. A
  // name that occurs in several segments gives the first one with text.
  for (const TiXmlElement* child = node->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    if (child->ValueStr() == name) {
      // A found element with components is followed through its first child down to the text. For
      // MSA.6 with 204^Unknown key identifier this enters CE.1 and returns 204.
      if (child->FirstChildElement() != nullptr)
        return TextOf(child, child->FirstChildElement()->ValueStr());
      // GetText returns null for an element without text, and a std::string must not be built from
      // null.
      return child->GetText() ? child->GetText() : "";
    }
    // An empty result does not end the search, so a missing element and one without text both come
    // back as the empty string.
    const std::string below = TextOf(child, name);
    if (!below.empty()) return below;
  }
  return "";
}

TEST(ShippedDictionary, AcknowledgementsCarryTheValuesTheEr7ReaderReads) {
  CHL7XML hl7;
  char controlId[] = "12";
  char code[] = "AE";
  char text[] = "Bad";
  struct Row {
    std::string name;
    std::string er7;
    std::string msh9;  // MSH.9 as converted
    const char* root;  // the structure MSH-9.3 names, else TYPE_EVENT
  } rows[] = {
      {"built by the library", Unframed(hl7, hl7.ACKmsgHL7("R01", controlId, code, text, 207)),
       "<MSH.9><MSG.1>ACK</MSG.1><MSG.2>R01</MSG.2></MSH.9>", "ACK_R01"},
      {"built by a peer",
       "MSH|^~\\&|LIS|LAB|ANALYZER|LAB|20240611093100||ACK^R01^ACK|ACK-0042|P|2.3.1\r"
       "MSA|AE|20240611-0042|Sample unknown|||204^Unknown key identifier\r",
       "<MSH.9><MSG.1>ACK</MSG.1><MSG.2>R01</MSG.2><MSG.3>ACK</MSG.3></MSH.9>", "ACK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Conversion converted = Convert(row.er7);
    ASSERT_EQ(converted.result, 0);
    EXPECT_TRUE(WellFormed(converted.xml, row.root));
    EXPECT_NE(converted.xml.find(row.msh9), std::string::npos) << converted.xml;

    char er7ControlId[HL7XML_ACK_TEXT_CAPACITY] = "";
    char er7Code[HL7XML_ACK_TEXT_CAPACITY] = "";
    char er7Text[HL7XML_ACK_TEXT_CAPACITY] = "";
    // Starts at a number that no row sends, so a reader that leaves it alone fails the comparison
    // below.
    int er7Error = -1;
    hl7.GetACKHL7(const_cast<char*>(row.er7.c_str()), er7ControlId, er7Code, er7Text, er7Error);
    TiXmlDocument document;
    document.Parse(converted.xml.c_str());
    EXPECT_EQ(TextOf(&document, "MSA.1"), er7Code);
    EXPECT_EQ(TextOf(&document, "MSA.2"), er7ControlId);
    EXPECT_EQ(TextOf(&document, "MSA.3"), er7Text);
    // std::stoi throws on an empty text, so a missing MSA.6 fails the test here instead of passing
    // as 0.
    EXPECT_EQ(std::stoi(TextOf(&document, "MSA.6")), er7Error);  // CE.1 of MSA.6
  }
}

// ---------------------------------------------------------------------------------------------
// Standard messages of other types
// ---------------------------------------------------------------------------------------------

std::string Header(const std::string& msh9) {
  // MSH-8 is left empty on purpose and must not appear in the XML. ConvertedHeader further down
  // spells out these same values as elements, so the two have to be changed together.
  return "MSH|^~\\&|ADM|HOSP|LAB|HOSP|200601011200||" + msh9 + "|MSG00001|P|2.3.1\r";
}

// Ends with a segment terminator, so that rows can append a further segment such as ZPI directly.
const char kAdmission[] =
    "EVN|A01|200601011200\r"
    "PID|1||123456^^^HOSP^MR||Doe^John^Q||19700101|M\r"
    "PV1|1|I|W^389^1\r";

TEST(ShippedDictionary, StandardMessagesConvertToTheirElements) {
  struct Row {
    std::string name;
    std::string er7;
    std::string root;
    std::vector<std::string> fragments;  // each found in the document
    std::vector<std::string> absent;     // none found
  } rows[] = {
      {"ADT^A01",
       Header("ADT^A01") + kAdmission,
       "ADT_A01",
       {"<ADT_A01 xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2>"
        "<MSH.3><HD.1>ADM</HD.1></MSH.3>",
        "<MSH.9><MSG.1>ADT</MSG.1><MSG.2>A01</MSG.2></MSH.9><MSH.10>MSG00001</MSH.10>",
        "<EVN><EVN.1>A01</EVN.1><EVN.2><TS.1>200601011200</TS.1></EVN.2></EVN>",
        "<PID.3><CX.1>123456</CX.1><CX.4><HD.1>HOSP</HD.1></CX.4><CX.5>MR</CX.5></PID.3>",
        "<PID.5><XPN.1><FN.1>Doe</FN.1></XPN.1><XPN.2>John</XPN.2><XPN.3>Q</XPN.3></PID.5>",
        "<PV1><PV1.1>1</PV1.1><PV1.2>I</PV1.2><PV1.3><PL.1>W</PL.1><PL.2>389</PL.2><PL.3>1</PL.3>"
        "</PV1.3></PV1></ADT_A01>"},
       {}},
      {"ADT^A04, its own structure",
       Header("ADT^A04") + kAdmission,
       "ADT_A04",
       {"<MSG.2>A04</MSG.2>", "<PID.8>M</PID.8></PID><PV1>"},
       {}},
      {"QRY^Q26, an event table 0354 gives to QRY_Q01",
       Header("QRY^Q26") + "QRD|200601011200|R|I|Q1|||10^RD|P123|DEM\r",
       "QRY_Q26",
       {"<QRD.7><CQ.1>10</CQ.1><CQ.2><CE.1>RD</CE.1></CQ.2></QRD.7>",
        "<QRD.8><XCN.1>P123</XCN.1></QRD.8><QRD.9><CE.1>DEM</CE.1></QRD.9>"},
       {}},
      {"ORM^O01",
       Header("ORM^O01") + "PID|1||P1\rORC|NW|ORD1\rOBR|1|ORD1||GLU^Glucose|R\r",
       "ORM_O01",
       {"<ORC><ORC.1>NW</ORC.1><ORC.2><EI.1>ORD1</EI.1></ORC.2></ORC>",
        "<OBR><OBR.1>1</OBR.1><OBR.2><EI.1>ORD1</EI.1></OBR.2><OBR.4><CE.1>GLU</CE.1>"
        "<CE.2>Glucose</CE.2></OBR.4><OBR.5>R</OBR.5></OBR></ORM_O01>"},
       {}},
      {"ORU^R01 with two orders and three results",
       Header("ORU^R01") +
           "PID|1||P1\rOBR|1||F1|GLU|||||||||||BLD&Blood\rOBX|1|NM|GLU||5.4|mmol/L\r"
           "OBX|2|NM|NA||140|mmol/L\rOBR|2||F2|K\rOBX|1|NM|K||4.1\r",
       "ORU_R01",
       {"<OBR.15><SPS.1><CE.1>BLD</CE.1><CE.2>Blood</CE.2></SPS.1></OBR.15></OBR><OBX>",
        "<OBX.5>140</OBX.5><OBX.6><CE.1>mmol/L</CE.1></OBX.6></OBX><OBR><OBR.1>2</OBR.1>",
        "<OBX.3><CE.1>K</CE.1></OBX.3><OBX.5>4.1</OBX.5></OBX></ORU_R01>"},
       {}},
      {"ACK of an admission",
       Header("ACK^A01") + "MSA|AA|MSG00001\r",
       "ACK_A01",
       {"<MSA><MSA.1>AA</MSA.1><MSA.2>MSG00001</MSA.2></MSA></ACK_A01>"},
       {}},
      {"ACK without event",
       Header("ACK") + "MSA|AA|MSG00001\r",
       "ACK",
       {"<MSH.9><MSG.1>ACK</MSG.1></MSH.9>", "<MSA.1>AA</MSA.1>"},
       {}},
      {"ORU without event, converted as R01",
       Header("ORU") + "PID|1||P1\rOBR|1||F1|GLU\r",
       "R01",
       {"<R01 xmlns=\"urn:hl7-org:v2xml\">", "<OBR.4><CE.1>GLU</CE.1></OBR.4></OBR></R01>"},
       {}},
      {"Z-segment after the standard segments, written as found",
       Header("ADT^A01") + kAdmission + "ZPI|1|custom\r",
       "ADT_A01",
       {"<PL.3>1</PL.3></PV1.3></PV1><ZPI><ZPI.1>1</ZPI.1><ZPI.2>custom</ZPI.2></ZPI></ADT_A01>"},
       {}},
      {"Z-segment with a digit in its label, written as found",
       Header("ADT^A01") + kAdmission + "Z1A|x\r",
       "ADT_A01",
       {"</PV1><Z1A><Z1A.1>x</Z1A.1></Z1A></ADT_A01>"},
       {}},
      {"a space as the fifth encoding character, the truncation character",
       "MSH|^~\\& |ADM|HOSP|LAB|HOSP|200601011200||ADT^A01|MSG00001|P|2.3.1\r" +
           std::string(kAdmission),
       "ADT_A01",
       {"<MSH.2>^~\\&amp;", "<MSH.3><HD.1>ADM</HD.1></MSH.3>", "<PID.8>M</PID.8>"},
       {}},
      {"repetitions",
       Header("ADT^A01") +
           "EVN|A01\rPID|1||A1^^^H1~A2^^^H2||Doe^John~Roe^Rick||19700101~19800101|M\rPV1|1|I\r",
       "ADT_A01",
       {"<PID.3><CX.1>A1</CX.1><CX.4><HD.1>H1</HD.1></CX.4></PID.3>"
        "<PID.3><CX.1>A2</CX.1><CX.4><HD.1>H2</HD.1></CX.4></PID.3>",
        "<PID.5><XPN.1><FN.1>Doe</FN.1></XPN.1><XPN.2>John</XPN.2></PID.5>"
        "<PID.5><XPN.1><FN.1>Roe</FN.1></XPN.1><XPN.2>Rick</XPN.2></PID.5>",
        "<PID.7><TS.1>19700101</TS.1></PID.7><PID.7><TS.1>19800101</TS.1></PID.7><PID.8>M</PID.8>"},
       {}},
      {"escapes and XML special characters",
       Header("ORU^R01") + "PID|1||P1\rOBR|1||F1|NOTE\rOBX|1|TX|NOTE||a\\T\\b \\F\\ c\\S\\d \\E\\\r"
                           "NTE|1||line 1\\.br\\line 2 <b> \"q\" 'a'\r",
       "ORU_R01",
       {"<OBX.5>a&amp;b | c^d \\</OBX.5>",
        "<NTE.3>line 1&#13;line 2 &lt;b&gt; &quot;q&quot; &apos;a&apos;</NTE.3>"},
       {}},
      {"DSR^Q03 of another sender",
       Header("DSR^Q03") + "QRD|200601011200|R|I|Q1|||1^RD|S1|DEM\rDSP|1||plain text\r"
                           "DSP|18||GLU^Glucose^A^5.4^mmol/L^3.9-6.1\rDSC|1\r",
       "DSR_Q03",
       {"<DSP><DSP.1>1</DSP.1><DSP.3><CE.1>plain text</CE.1></DSP.3></DSP>",
        "<DSP.3><CE.1>GLU</CE.1><CE.2>Glucose</CE.2><CE.3>A</CE.3><CE.4>5.4</CE.4>"
        "<CE.5>mmol/L</CE.5><CE.6>3.9-6.1</CE.6></DSP.3>",
        "<DSC><DSC.1>1</DSC.1></DSC></DSR_Q03>"},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Conversion converted = Convert(row.er7);
    ASSERT_EQ(converted.result, 0);
    EXPECT_TRUE(WellFormed(converted.xml, row.root));
    for (const std::string& fragment : row.fragments) {
      EXPECT_NE(converted.xml.find(fragment), std::string::npos) << fragment << "\nnot in\n"
                                                                 << converted.xml;
    }
    for (const std::string& text : row.absent) {
      EXPECT_EQ(converted.xml.find(text), std::string::npos) << text << " in " << converted.xml;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Every message structure of the dictionary file
// ---------------------------------------------------------------------------------------------

// The file the converter reads: entry name, blank, content model.
class Dictionary {
 public:
  Dictionary() {
    // A file that cannot be opened gives no lines and no error here. It shows as an empty list of
    // structures.
    std::ifstream file("hl7v2xml.dat");
    for (std::string line; std::getline(file, line);) {
      // Only the first blank separates name from model, so later blanks stay in the model. Lines
      // without a blank are skipped.
      const std::size_t blank = line.find(' ');
      if (blank == std::string::npos) continue;
      const std::string name = line.substr(0, blank);
      const std::string model = line.substr(blank + 1);
      // emplace keeps the first model when a name occurs again.
      models_.emplace(name, model);
      // The comma or closing bracket after MSH matters: it keeps out models whose first name
      // merely begins with MSH, such as the segment's own list of MSH.1, MSH.2 and so on.
      if (model.rfind("(MSH,", 0) == 0 || model == "(MSH)") structures_.push_back(name);
    }
  }

  // Entries whose model lists segments from MSH on.
  const std::vector<std::string>& structures() const { return structures_; }

  // An unknown name gives an empty model, which the methods below treat as one without particles.
  std::string model(const std::string& name) const {
    const auto found = models_.find(name);
    return found == models_.end() ? "" : found->second;
  }

  // Particle names of a group model in textual order, without modifiers.
  std::vector<std::string> particles(const std::string& name) const {
    std::vector<std::string> names;
    std::string particle;
    // The added comma closes a name that runs to the very end of the model. Brackets, commas and
    // modifiers are not name characters and end a name: (MSH,PID?,OBX*) gives MSH, PID and OBX.
    for (char c : model(name) + ",") {
      // The cast is needed because isalnum is undefined for negative values, which a plain char
      // may hold.
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') {
        particle += c;
      } else if (!particle.empty()) {
        names.push_back(particle);
        particle.clear();
      }
    }
    return names;
  }

  // Components of the type that a field or component entry refers to; none for a primitive.
  std::vector<std::string> members(const std::string& name) const {
    // Two lookups: the model of a field is the name of its type, and the model of that type lists
    // the components. PID.5 leads to XPN, and XPN to XPN.1, XPN.2 and so on.
    const std::string type = model(name);
    const std::string typeModel = model(type);
    // Without this return particles would take PCDATA for the name of a component.
    if (typeModel == "(#PCDATA)" || typeModel == "(ANY)") return {};
    return particles(type);
  }

 private:
  std::map<std::string, std::string> models_;
  std::vector<std::string> structures_;
};

// MSH-9 that leads to the structure, and the document element the converter names after it.
std::string MessageType(const std::string& structure) {
  // Each underscore becomes a component separator: ORU_R01 is sent as ORU^R01, and ACK is
  // unchanged.
  std::string msh9 = structure;
  for (char& c : msh9) c = c == '_' ? '^' : c;
  return msh9;
}

std::string DocumentElement(const std::string& structure) {
  // A lone ORU is converted under the name R01, so its root differs from the structure asked for.
  return structure == "ORU" ? "R01" : structure;
}

TEST(ShippedDictionary, HoldsEveryStructureTheLibraryNeeds) {
  const Dictionary dictionary;
  const std::set<std::string> names(dictionary.structures().begin(), dictionary.structures().end());
  for (const char* name : {"ORU_R01", "ACK_R01", "ACK_Q02", "QRY_Q02", "QCK_Q02", "DSR_Q03", "ACK",
                           "R01", "ADT_A01", "ADT_A04", "ORM_O01"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  // Events that share a structure have entries of their own with the same model, so a conversion
  // can look up the type and event directly.
  EXPECT_EQ(dictionary.model("ADT_A08"), dictionary.model("ADT_A01"));
  EXPECT_EQ(dictionary.model("ACK_R01"), dictionary.model("ACK"));
  EXPECT_GT(names.size(), 500u);  // every structure and every event that leads to one
}

// The header converted, with MSH.9 as the structure's MSH-9 gives it.
std::string ConvertedHeader(const std::string& structure) {
  const std::string type = MessageType(structure);
  std::string msh9;
  int component = 1;
  // Splits at each caret, with end starting at 0 just to enter the loop. For ORU^R01 the first
  // round takes 0 to 3 as MSG.1, and the second starts at 4, finds no caret and takes the rest as
  // MSG.2. After that round start wraps around to 0, but the condition ends the loop before it is
  // used.
  for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1, ++component) {
    end = type.find('^', start);
    const std::string name = "MSG." + std::to_string(component);
    msh9 += "<" + name + ">" + type.substr(start, end - start) + "</" + name + ">";
  }
  return "<MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2><MSH.3><HD.1>ADM</HD.1></MSH.3>"
         "<MSH.4><HD.1>HOSP</HD.1></MSH.4><MSH.5><HD.1>LAB</HD.1></MSH.5><MSH.6><HD.1>HOSP</HD.1>"
         "</MSH.6><MSH.7><TS.1>200601011200</TS.1></MSH.7><MSH.9>" +
         msh9 +
         "</MSH.9><MSH.10>MSG00001</MSH.10><MSH.11><PT.1>P</PT.1></MSH.11><MSH.12><VID.1>2.3.1"
         "</VID.1></MSH.12></MSH>";
}

TEST(ShippedDictionary, EveryStructureConvertsAHeaderOnlyMessage) {
  const Dictionary dictionary;
  // Without structures the loop below would check nothing and the test would pass.
  ASSERT_FALSE(dictionary.structures().empty());
  for (const std::string& structure : dictionary.structures()) {
    SCOPED_TRACE(structure);
    const std::string root = DocumentElement(structure);
    const Conversion converted = Convert(Header(MessageType(structure)));
    ASSERT_EQ(converted.result, 0);
    // Compares the whole document, so an extra, missing or reordered element fails, not just a
    // wrong value.
    EXPECT_EQ(converted.xml,
              "<" + root + kNamespace + ">" + ConvertedHeader(structure) + "</" + root + ">");
  }
}

// A value in which every component and subcomponent that the converter reads holds its own path
// (PID.5.1.2: subcomponent 2 of component 1 of PID.5), up to the first member nested deeper than
// subcomponents, which the converter does not read. Counts the leaves in leaves.
std::string PathValue(const Dictionary& dictionary, const std::string& entry,
                      const std::string& path, int depth, int& leaves) {
  const std::vector<std::string> members = dictionary.members(entry);
  // No members means a primitive type, or a type the file does not list. Either counts as one leaf
  // and holds its path as its value.
  if (members.empty()) {
    ++leaves;
    return path;
  }
  // Depth 0 is the field, 1 a component and 2 a subcomponent. A type with members at depth 2 would
  // need a fourth level, for which ER7 has no separator. The count stays at 0, which tells the
  // caller that nothing can be written here.
  if (depth == 2) return "";
  std::string value;
  for (std::size_t i = 0; i < members.size(); ++i) {
    int memberLeaves = 0;
    const std::string member = PathValue(dictionary, members[i], path + "." + std::to_string(i + 1),
                                         depth + 1, memberLeaves);
    // Stops instead of skipping: the members after this one are left out too, so the expected
    // count covers only what comes before it. When the first member already fails, this level
    // reports 0 leaves as well and its caller stops in turn.
    if (memberLeaves == 0) break;
    // No separator before the first member, then ^ between components and & between subcomponents.
    // A field X.1 whose first component has two subcomponents and whose second is primitive gives
    // X.1.1.1&X.1.1.2^X.1.2.
    value += (i == 0 ? "" : depth == 0 ? "^" : "&") + member;
    leaves += memberLeaves;
  }
  return value;
}

// Every field of the segment filled with its path value, a repeatable field twice.
std::string FilledSegment(const Dictionary& dictionary, const std::string& segment, int& leaves) {
  // The MSH line starts with its first two fields in place, as the separator after MSH is itself
  // MSH-1.
  std::string line = segment == "MSH" ? "MSH|^~\\&" : segment;
  for (const std::string& field : dictionary.particles(segment)) {
    // The first two are already written, and MSH.9 must hold a real message type instead of a
    // path. No separator is added for it here, so MSH.10 directly follows MSH.8 until FilledHeader
    // puts the type in between.
    if (field == "MSH.1" || field == "MSH.2" || field == "MSH.9") continue;
    int fieldLeaves = 0;
    const std::string value = PathValue(dictionary, field, field, 0, fieldLeaves);
    // The modifier has to follow the name directly, which keeps PID.1 from being taken as
    // repeatable because of PID.11*.
    const bool repeatable = dictionary.model(segment).find(field + "*") != std::string::npos ||
                            dictionary.model(segment).find(field + "+") != std::string::npos;
    line += "|" + (repeatable ? value + "~" + value : value);
    // Both repetitions are converted to elements of their own, so their leaves count twice.
    leaves += repeatable ? 2 * fieldLeaves : fieldLeaves;
  }
  return line + "\r";
}

// The header filled like any segment, with the structure's MSH-9 in place.
std::string FilledHeader(const Dictionary& dictionary, const std::string& msh9, int& leaves) {
  std::string line = FilledSegment(dictionary, "MSH", leaves);
  // Works on the gap that FilledSegment leaves: |MSH.8|MSH.10 becomes |MSH.8|ORU^R01|MSH.10. The
  // model must list MSH.10, since substr throws when the search for it fails.
  const std::size_t msh8 = line.find("|MSH.8");
  const std::size_t msh10 = line.find("|MSH.10", msh8);
  return line.substr(0, line.find('|', msh8 + 1)) + "|" + msh9 + line.substr(msh10);
}

// Checks that every leaf below the element holds the path its element names give, and counts the
// leaves.
void CheckLeaves(const TiXmlElement* element, const std::string& path, int& leaves) {
  if (element->FirstChildElement() == nullptr) {
    ++leaves;
    // An element without text counts as a leaf too, and fails here because no path is empty.
    EXPECT_EQ(element->GetText() ? element->GetText() : "", path) << element->ValueStr();
    return;
  }
  for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    const std::string& name = child->ValueStr();
    // The path is rebuilt from the part of each element name from its last dot on. Below PID.5,
    // XPN.1 adds .1 and FN.2 inside it adds .2, which gives PID.5.1.2, the value PathValue wrote
    // for that place.
    CheckLeaves(child, path + name.substr(name.rfind('.')), leaves);
  }
}

int CheckedLeaves(const std::string& xml) {
  TiXmlDocument document;
  document.Parse(xml.c_str());
  int leaves = 0;
  // Without a root the count is 0 and does not match the number of leaves sent.
  if (document.RootElement() == nullptr) return leaves;
  for (const TiXmlElement* segment = document.RootElement()->FirstChildElement();
       segment != nullptr; segment = segment->NextSiblingElement()) {
    for (const TiXmlElement* field = segment->FirstChildElement(); field != nullptr;
         field = field->NextSiblingElement()) {
      const std::string& name = field->ValueStr();
      // The same three fields that FilledSegment leaves out. They hold no paths and are not in the
      // expected count, so both lists must stay alike.
      if (name != "MSH.1" && name != "MSH.2" && name != "MSH.9") CheckLeaves(field, name, leaves);
    }
  }
  return leaves;
}

// Every segment that a structure lists, once, in the order of its model, every field filled: every
// field, component and subcomponent entry that a message of the structure can reach is looked up,
// and each value lands in the element its position names.
TEST(ShippedDictionary, EveryStructureConvertsAllItsSegmentsFilled) {
  const Dictionary dictionary;
  std::set<std::string> modelsSeen;
  for (const std::string& structure : dictionary.structures()) {
    // Structures with an identical model, such as ADT_A08 and ADT_A01, list the same segments, so
    // only the first is converted. That saves time and loses no segment.
    if (!modelsSeen.insert(dictionary.model(structure)).second) continue;
    SCOPED_TRACE(structure);
    const std::vector<std::string> segments = dictionary.particles(structure);
    int leaves = 0;
    std::string er7 = FilledHeader(dictionary, MessageType(structure), leaves);
    // Starts at 1 because the first particle is MSH, which FilledHeader has written with the
    // message type in place.
    for (std::size_t i = 1; i < segments.size(); ++i) {
      er7 += FilledSegment(dictionary, segments[i], leaves);
    }

    const Conversion converted = Convert(er7);
    ASSERT_EQ(converted.result, 0);
    std::vector<std::string> written;
    EXPECT_TRUE(WellFormed(converted.xml, DocumentElement(structure), &written));
    // Segments must come out in the order of the model, none dropped or added.
    EXPECT_EQ(written, segments);
    // CheckLeaves finds values in the wrong place but not values that are missing. The count finds
    // those, and repetitions that were lost.
    EXPECT_EQ(CheckedLeaves(converted.xml), leaves);
  }
}

}  // namespace
