// Conversions by the Analyzer: documents, stops, the trace and the echo on standard output.
#include "hl7/analyzer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "hl7/example_dictionary.h"

namespace hl7 {
namespace {

// ORU_R01 on top of the example: optional PID, a repeated group of OBR and OBX, repeated OBX.2.
const std::string kResultDictionary = std::string(kExampleDictionary) +
                                      "ORU_R01 (MSH,PID?,(OBR,OBX*)+,DSC?)\n"
                                      "OBR (OBR.1,OBR.2)\n"
                                      "OBR.1 %ST\n"
                                      "OBR.2 %ST\n"
                                      "OBX (OBX.1,OBX.2+)\n"
                                      "OBX.1 %ST\n"
                                      "OBX.2 %CX\n"
                                      "DSC (DSC.1)\n"
                                      "DSC.1 %ST\n";

// Seven separators follow MSH-2, so ADT^A01 lands in MSH-9, and its two components name the
// structure ADT_A01. The closing carriage return ends the segment, so a row appends its further
// segments directly.
const char kAdtHeader[] = "MSH|^~\\&|||||||ADT^A01\r";
const char kOruHeader[] = "MSH|^~\\&|||||||ORU^R01\r";
// This start tag is 35 characters long. Tests that expect no namespace skip exactly that many
// characters of the example document and put a bare root tag in front, so a change to the
// namespace text changes that offset too.
const char kAdtStart[] = "<ADT_A01 xmlns=\"urn:hl7-org:v2xml\">";
const char kOruStart[] = "<ORU_R01 xmlns=\"urn:hl7-org:v2xml\">";
// The MSH element is left open here, because the rows for the generic root continue with header
// fields of their own and then close it. The ampersand of MSH-2 appears as an entity, since the
// document is XML text.
const char kGenericStart[] =
    "<HL7_MESSAGE xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2>";
// MSH-3 to MSH-8 are empty in the header and have no elements here: a field without a value leaves
// no trace in the document, and the numbering of the later fields still counts it.
const char kMsh[] =
    "<MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2><MSH.9><MSG.1>ADT</MSG.1><MSG.2>A01</MSG.2>"
    "</MSH.9></MSH>";
const char kOruMsh[] =
    "<MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2><MSH.9><MSG.1>ORU</MSG.1><MSG.2>R01</MSG.2>"
    "</MSH.9></MSH>";

// The result of one run as plain values. The strings are copies, so they stay valid after the
// output and the trace stream of convert() are gone.
struct Conversion {
  bool converted;
  std::string document;
  std::string trace;
};

// Builds a dictionary, a scanner, an output and an analyzer of its own for each call, so no state
// passes from one conversion to the next. The defaults are the common case of the tests: namespace
// written, line feeds tolerated, no report wanted.
Conversion convert(const std::string& dictionaryText, const std::string& er7,
                   bool useNamespace = true, bool strict = false,
                   ConversionReport* report = nullptr) {
  HL7Dictionary dictionary;
  std::istringstream in(dictionaryText);
  // EXPECT and not ASSERT, because the fatal GoogleTest checks can only stand in a function
  // returning void. A dictionary that fails to load is recorded as a failure and the run below
  // still takes place.
  EXPECT_TRUE(dictionary.load(in));
  HL7Scanner scanner;
  scanner.strict = strict;
  EXPECT_TRUE(scanner.setInput(er7));
  XmlOstreamOutput output("");
  std::ostringstream trace;
  Analyzer analyzer(&output, &scanner, &dictionary, trace, useNamespace);
  // A null report means that the caller does not want one. The version is only a label for
  // messages here: it comes back in the warning about an unknown structure as "v2.3.1 dictionary".
  analyzer.setReport(report, "2.3.1");
  const bool converted = analyzer.run();
  // The text is copied into the result before the output is destroyed at the end of this function.
  return {converted, output.text(), trace.str()};
}

TEST(Analyzer, ConvertsTheExampleMessage) {
  const Conversion conversion = convert(kExampleDictionary, kExampleMessage);
  EXPECT_TRUE(conversion.converted);
  EXPECT_EQ(conversion.document, kExampleDocument);
}

TEST(Analyzer, WritesTheNamespaceOnlyWhenAsked) {
  const Conversion conversion = convert(kExampleDictionary, kExampleMessage, false);
  EXPECT_TRUE(conversion.converted);
  // Skips the 35 characters of the example's root start tag and puts a tag without the attribute
  // in its place. The rest of the document must be identical, so the option touches the root
  // element alone.
  EXPECT_EQ(conversion.document, std::string("<ADT_A01>") + (kExampleDocument + 35));
}

// A table of whole documents, compared character by character. In "PID|A~B||X" the repetition
// gives a second PID.1 although the field may occur once, the empty PID-2 gives nothing, and X
// becomes CX.1 because PID-3 is of a composite type. Data that does not fit the structure is thus
// kept and still counts as converted.
TEST(Analyzer, MatchesMessagesToTheirStructure) {
  // Parts without a definition are numbered by position. For "ZOB|x^y&z~w||^^q" the first
  // repetition gives ZOB.1.1 with x and ZOB.1.2 split into ZOB.1.2.1 and ZOB.1.2.2. The repetition
  // w has no separator, so it is plain text in a second ZOB.1. ZOB-2 is empty and left out, and q
  // keeps its place as ZOB.3.3.
  struct Row {
    const char* what;
    // Bound to the string at namespace scope, so the rows share one dictionary text and do not
    // copy it.
    const std::string& dictionary;
    // Line endings matter here: a lone line feed, a carriage return with a line feed, and no
    // terminator after the last segment must each give the same document as plain carriage
    // returns. The helper's default of strict being off is what allows this.
    std::string er7;
    bool converted;
    // The row with a trailing unknown segment cuts the last 10 characters of the example document,
    // the length of its closing root tag, so that the ZZZ element can be placed before the root is
    // closed again.
    std::string document;
  } rows[] = {
      {"repetition of a non-repeatable field, written as another element", kResultDictionary,
       std::string(kAdtHeader) + "PID|A~B||X\r", true,
       std::string(kAdtStart) + kMsh +
           "<PID><PID.1>A</PID.1><PID.1>B</PID.1><PID.3><CX.1>X</CX.1></PID.3></PID></ADT_A01>"},
      {"repetitions of a repeatable field", kResultDictionary,
       std::string(kOruHeader) + "OBR|a\rOBX|1|A^B~C\r", true,
       std::string(kOruStart) + kOruMsh +
           "<OBR><OBR.1>a</OBR.1></OBR><OBX><OBX.1>1</OBX.1><OBX.2><CX.1>A</CX.1><CX.2>B</CX.2>"
           "</OBX.2><OBX.2><CX.1>C</CX.1></OBX.2></OBX></ORU_R01>"},
      {"components of a primitive field, components and fields beyond the definition",
       kResultDictionary, std::string(kAdtHeader) + "PID|1^Z|2|X^Y^Z|W|V\r", true,
       std::string(kAdtStart) + kMsh +
           "<PID><PID.1><PID.1.1>1</PID.1.1><PID.1.2>Z</PID.1.2></PID.1><PID.2>2</PID.2><PID.3>"
           "<CX.1>X</CX.1><CX.2>Y</CX.2><CX.3>Z</CX.3></PID.3><PID.4>W</PID.4><PID.5>V</PID.5>"
           "</PID></ADT_A01>"},
      {"fewer fields than the model", kResultDictionary, std::string(kAdtHeader) + "PID|1\r", true,
       std::string(kAdtStart) + kMsh + "<PID><PID.1>1</PID.1></PID></ADT_A01>"},
      {"optional segment absent", kResultDictionary, std::string(kOruHeader) + "OBR|a\r", true,
       std::string(kOruStart) + kOruMsh + "<OBR><OBR.1>a</OBR.1></OBR></ORU_R01>"},
      {"repeated segments and groups", kResultDictionary,
       std::string(kOruHeader) + "PID|p\rOBR|a\rOBX|1\rOBR|b|c\rOBX|2\rOBX|3\rOBX|4\r", true,
       std::string(kOruStart) + kOruMsh +
           "<PID><PID.1>p</PID.1></PID><OBR><OBR.1>a</OBR.1></OBR><OBX><OBX.1>1</OBX.1></OBX>"
           "<OBR><OBR.1>b</OBR.1><OBR.2>c</OBR.2></OBR><OBX><OBX.1>2</OBX.1></OBX>"
           "<OBX><OBX.1>3</OBX.1></OBX><OBX><OBX.1>4</OBX.1></OBX></ORU_R01>"},
      {"segment of empty fields", kResultDictionary, std::string(kAdtHeader) + "PID|||\r", true,
       std::string(kAdtStart) + kMsh + "</ADT_A01>"},
      {"label ended by its terminator", kResultDictionary,
       std::string(kOruHeader) + "PID\rOBR|a\rDSC\r", true,
       std::string(kOruStart) + kOruMsh + "<OBR><OBR.1>a</OBR.1></OBR></ORU_R01>"},
      {"values trimmed, blanks only empty", kResultDictionary,
       std::string(kAdtHeader) + "PID| 1 |   |X \r", true,
       std::string(kAdtStart) + kMsh +
           "<PID><PID.1>1</PID.1><PID.3><CX.1>X</CX.1></PID.3></PID></ADT_A01>"},
      {"line feed endings", kResultDictionary, "MSH|^~\\&|||||||ADT^A01\nPID|1||X^Y\n", true,
       kExampleDocument},
      {"carriage return and line feed endings", kResultDictionary,
       "MSH|^~\\&|||||||ADT^A01\r\nPID|1||X^Y\r\n", true, kExampleDocument},
      {"last segment without terminator", kResultDictionary, "MSH|^~\\&|||||||ADT^A01\rPID|1||X^Y",
       true, kExampleDocument},
      {"trailing unknown segment, written as found", kResultDictionary,
       std::string(kExampleMessage) + "ZZZ|1\r", true,
       std::string(kExampleDocument, std::strlen(kExampleDocument) - 10) +
           "<ZZZ><ZZZ.1>1</ZZZ.1></ZZZ></ADT_A01>"},
      {"unknown segment before expected ones, written where it stands", kResultDictionary,
       std::string(kOruHeader) + "ZZZ|1\rOBR|a\r", true,
       std::string(kOruStart) + kOruMsh +
           "<ZZZ><ZZZ.1>1</ZZZ.1></ZZZ><OBR><OBR.1>a</OBR.1></OBR></ORU_R01>"},
      {"unknown segment inside a group, its components, subcomponents and repetitions",
       kResultDictionary, std::string(kOruHeader) + "OBR|a\rZOB|x^y&z~w||^^q\rOBX|1\r", true,
       std::string(kOruStart) + kOruMsh +
           "<OBR><OBR.1>a</OBR.1></OBR><ZOB><ZOB.1><ZOB.1.1>x</ZOB.1.1><ZOB.1.2><ZOB.1.2.1>y"
           "</ZOB.1.2.1><ZOB.1.2.2>z</ZOB.1.2.2></ZOB.1.2></ZOB.1><ZOB.1>w</ZOB.1><ZOB.3>"
           "<ZOB.3.3>q</ZOB.3.3></ZOB.3></ZOB><OBX><OBX.1>1</OBX.1></OBX></ORU_R01>"},
      {"defined segment the structure does not name, written where it stands", kResultDictionary,
       std::string(kAdtHeader) + "OBR|a\rPID|1\r", true,
       std::string(kAdtStart) + kMsh + "<OBR><OBR.1>a</OBR.1></OBR><PID><PID.1>1</PID.1></PID>" +
           "</ADT_A01>"},
      {"segment out of order, and all after it, written in input order", kResultDictionary,
       std::string(kOruHeader) + "OBR|a\rOBX|1\rPID|p\rZZZ|z\rOBX|2\r", true,
       std::string(kOruStart) + kOruMsh +
           "<OBR><OBR.1>a</OBR.1></OBR><OBX><OBX.1>1</OBX.1></OBX><PID><PID.1>p</PID.1></PID>"
           "<ZZZ><ZZZ.1>z</ZZZ.1></ZZZ><OBX><OBX.1>2</OBX.1></OBX></ORU_R01>"},
      {"malformed labels skipped", kResultDictionary,
       std::string(kAdtHeader) + "PID^1\rpid|2\rP-D|3\rPID|4\r", true,
       std::string(kAdtStart) + kMsh + "<PID><PID.1>4</PID.1></PID></ADT_A01>"},
      {"control character in a value, kept as an escape", kResultDictionary,
       std::string(kAdtHeader) + "PID|1|\x01|X\r", true,
       std::string(kAdtStart) + kMsh +
           "<PID><PID.1>1</PID.1><PID.2>\\X01\\</PID.2><PID.3><CX.1>X</CX.1></PID.3></PID>"
           "</ADT_A01>"},
      {"control character in a segment out of place", kResultDictionary,
       std::string(kAdtHeader) + "OBR|a|\x01\rPID|1\r", true,
       std::string(kAdtStart) + kMsh +
           "<OBR><OBR.1>a</OBR.1><OBR.2>\\X01\\</OBR.2></OBR><PID><PID.1>1</PID.1></PID>"
           "</ADT_A01>"},
      {"control character in a segment written as found", kResultDictionary,
       std::string(kAdtHeader) + "ZZZ|a|\x01\rPID|1\r", true,
       std::string(kAdtStart) + kMsh +
           "<ZZZ><ZZZ.1>a</ZZZ.1><ZZZ.2>\\X01\\</ZZZ.2></ZZZ><PID><PID.1>1</PID.1></PID>"
           "</ADT_A01>"},
      {"no structure name, the generic root", kResultDictionary, "MSH|^~\\&|||ADT^A01\r", true,
       std::string(kGenericStart) +
           "<MSH.5><MSH.5.1>ADT</MSH.5.1><MSH.5.2>A01</MSH.5.2></MSH.5></MSH></HL7_MESSAGE>"},
      {"structure not in the dictionary, the generic root", kResultDictionary,
       "MSH|^~\\&|||||||QRY^Q02\rPID|1\r", true,
       std::string(kGenericStart) +
           "<MSH.9><MSG.1>QRY</MSG.1><MSG.2>Q02</MSG.2></MSH.9></MSH><PID><PID.1>1</PID.1></PID>"
           "</HL7_MESSAGE>"},
      {"a field's entry named as the structure, the generic root", kResultDictionary,
       "MSH|^~\\&|||||||PID.3|\r", true,
       std::string(kGenericStart) + "<MSH.9><MSG.1>PID.3</MSG.1></MSH.9></MSH></HL7_MESSAGE>"},
      {"a segment's entry named as the structure, the generic root", kResultDictionary,
       "MSH|^~\\&|||||||PID|1|P\r", true,
       std::string(kGenericStart) + "<MSH.9><MSG.1>PID</MSG.1></MSH.9><MSH.10>1</MSH.10>"
                                    "<MSH.11>P</MSH.11></MSH></HL7_MESSAGE>"},
  };
  // Segment order is part of what is checked. After "OBR, OBX, PID, ZZZ, OBX" the PID comes too
  // late for its place in ORU_R01, and the document still lists the five segments in the order of
  // the input. Only segments with a malformed label, such as "pid|2" or "P-D|3", are left out, and
  // the conversion goes on behind them.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Conversion conversion = convert(row.dictionary, row.er7);
    // An MSH-9 that names a segment or field entry, such as PID or PID.3, also counts as
    // converted. Finding the name in the dictionary is not enough to make it a root element: the
    // entry has to describe a message.
    EXPECT_EQ(conversion.converted, row.converted);
    EXPECT_EQ(conversion.document, row.document);
  }
}

// Values beyond a particle's definition end the segment, the field or the repetition just as the
// values defined: the next segment's label is never taken for a field.
TEST(Analyzer, ValuesBeyondTheDefinitionKeepTheirDelimitersMeaning) {
  struct Row {
    // The same separator is read differently on each side of the definition. In "X&s" the
    // ampersand lies in the primitive component CX.1 and stays in the text as an entity. In
    // "A^B^C&c~D" the third component lies beyond the type, so C and c are split into CX.3.1 and
    // CX.3.2. The "~" then ends that repetition, and D starts again at CX.1 of a new OBX.2.
    const char* what;
    // In "OBR|a|b|c^d~e||f" the model has two fields. The third is written as OBR.3 with two
    // components and once more for e, the empty fourth is only counted, and f becomes OBR.5.
    std::string er7;
    std::string document;
  } rows[] = {
      {"component of a primitive field ends the segment",
       std::string(kOruHeader) + "PID|1^Z\rOBR|a|b\r",
       std::string(kOruStart) + kOruMsh +
           "<PID><PID.1><PID.1.1>1</PID.1.1><PID.1.2>Z</PID.1.2></PID.1></PID><OBR><OBR.1>a"
           "</OBR.1><OBR.2>b</OBR.2></OBR></ORU_R01>"},
      {"subcomponent separator kept in a primitive component, then a field beyond the segment",
       std::string(kOruHeader) + "PID|||X&s|Y\rOBR|a\r",
       std::string(kOruStart) + kOruMsh +
           "<PID><PID.3><CX.1>X&amp;s</CX.1></PID.3><PID.4>Y</PID.4></PID><OBR><OBR.1>a</OBR.1>"
           "</OBR></ORU_R01>"},
      {"component beyond the type before a repetition",
       std::string(kOruHeader) + "OBR|a\rOBX|1|A^B^C&c~D\r",
       std::string(kOruStart) + kOruMsh +
           "<OBR><OBR.1>a</OBR.1></OBR><OBX><OBX.1>1</OBX.1><OBX.2><CX.1>A</CX.1><CX.2>B</CX.2>"
           "<CX.3><CX.3.1>C</CX.3.1><CX.3.2>c</CX.3.2></CX.3></OBX.2><OBX.2><CX.1>D</CX.1>"
           "</OBX.2></OBX></ORU_R01>"},
      {"fields beyond the segment, with components and repetitions",
       std::string(kOruHeader) + "OBR|a|b|c^d~e||f\r",
       std::string(kOruStart) + kOruMsh +
           "<OBR><OBR.1>a</OBR.1><OBR.2>b</OBR.2><OBR.3><OBR.3.1>c</OBR.3.1><OBR.3.2>d</OBR.3.2>"
           "</OBR.3><OBR.3>e</OBR.3><OBR.5>f</OBR.5></OBR></ORU_R01>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Conversion conversion = convert(kResultDictionary, row.er7);
    // Values past the definition are not a reason to stop, so each of these rows must report
    // success as well as the right document.
    EXPECT_TRUE(conversion.converted);
    EXPECT_EQ(conversion.document, row.document);
  }
}

// ORU_R01 of MSH and OBX, whose OBX-5 is of the type the message decides.
const std::string kObservationDictionary =
    "ORU_R01 (MSH,OBX*)\n"
    "OBX (OBX.1,OBX.2,OBX.3,OBX.4,OBX.5*)\n"
    "OBX.1 %ST\n"
    "OBX.2 %ST\n"
    "OBX.3 %ST\n"
    "OBX.4 %ST\n"
    "OBX.5 %VARIES\n"
    "%VARIES (ANY)\n"
    "%CE (CE.1,CE.2,CE.3)\n"
    "CE.1 %ST\n"
    "CE.2 %ST\n"
    "CE.3 %ST\n" +
    std::string(kExampleDictionary);

// OBX-5 is typed by OBX-2 whatever its entry declares.
TEST(Analyzer, TypesObx5ByObx2OrKeepsEveryComponent) {
  struct Row {
    const char* what;
    std::string obx;
    std::string written;
  } rows[] = {
      {"composite type named", "OBX|1|CE|94500-6||260373001^Detected^SCT\r",
       "<OBX.5><CE.1>260373001</CE.1><CE.2>Detected</CE.2><CE.3>SCT</CE.3></OBX.5>"},
      {"each repetition typed", "OBX|1|CE|x||a^b~^c\r",
       "<OBX.5><CE.1>a</CE.1><CE.2>b</CE.2></OBX.5><OBX.5><CE.2>c</CE.2></OBX.5>"},
      {"primitive type named", "OBX|1|ST|x||5.4\r", "<OBX.5>5.4</OBX.5>"},
      {"unknown type: components and subcomponents kept", "OBX|1|XYZ|x||a^b&c^^d\r",
       "<OBX.5><OBX.5.1>a</OBX.5.1><OBX.5.2><OBX.5.2.1>b</OBX.5.2.1><OBX.5.2.2>c</OBX.5.2.2>"
       "</OBX.5.2><OBX.5.4>d</OBX.5.4></OBX.5>"},
      {"no type, plain value", "OBX|1||x||text\r", "<OBX.5>text</OBX.5>"},
      {"no type, repetitions", "OBX|1||x||a^b~c\r",
       "<OBX.5><OBX.5.1>a</OBX.5.1><OBX.5.2>b</OBX.5.2></OBX.5><OBX.5>c</OBX.5>"},
  };
  const std::string header = "MSH|^~\\&|||||||ORU^R01\r";
  // A second dictionary whose entry for OBX.5 declares a primitive type. Running the same rows
  // against both texts shows that the declaration has no influence on the outcome.
  std::string declaredSt = kObservationDictionary;
  // 13 is the length of "OBX.5 %VARIES". The blank in the search text matters: the model line of
  // OBX contains "OBX.5*", which must not be the place that is changed.
  declaredSt.replace(declaredSt.find("OBX.5 %VARIES"), 13, "OBX.5 %ST");
  for (const std::string& dictionary : {kObservationDictionary, declaredSt}) {
    for (const Row& row : rows) {
      // The twelve characters from the OBX.5 entry on tell the two dictionaries apart in a failure
      // message, since both run the same rows.
      SCOPED_TRACE(row.what + dictionary.substr(dictionary.find("OBX.5 "), 12));
      const Conversion conversion = convert(dictionary, header + row.obx);
      EXPECT_TRUE(conversion.converted);
      // From the first OBX.5 to the end of the document, so that repetitions, their order and the
      // closing tags are compared and the header and the other OBX fields are left aside.
      const std::size_t start = conversion.document.find("<OBX.5>");
      // Fatal on purpose: substr() below would throw std::out_of_range for a position of npos, and
      // the document would not be shown.
      ASSERT_NE(start, std::string::npos) << conversion.document;
      EXPECT_EQ(conversion.document.substr(start), row.written + "</OBX></ORU_R01>");
    }
  }
}

// The second OBX leaves OBX-2 empty after a first one that named CE. If the type were remembered
// across segments, c and d would come out as CE.1 and CE.2; they must be numbered as OBX.5.1 and
// OBX.5.2.
TEST(Analyzer, TakesTheTypeOfObx5FromItsOwnSegment) {
  const Conversion conversion =
      convert(kObservationDictionary, "MSH|^~\\&|||||||ORU^R01\rOBX|1|CE|x||a^b\rOBX|2||x||c^d\r");
  EXPECT_NE(conversion.document.find("<OBX.5><OBX.5.1>c</OBX.5.1><OBX.5.2>d</OBX.5.2></OBX.5>"),
            std::string::npos)
      << conversion.document;
}

TEST(Analyzer, ReportsWhatItSkips) {
  struct Row {
    const char* what;
    std::string er7;
    // Filled in the order segments, fields, components, values, warnings. For "pid|1|2" that is
    // one segment and the two values it held, with one warning. An unknown structure gives a
    // warning while all four counts stay zero, because everything is still written.
    ConversionReport expected;
  } rows[] = {
      {"nothing skipped", std::string(kOruHeader) + "OBR|a\rZZZ|1\rPID|2\r", {}},
      {"components and fields beyond the definition, written",
       std::string(kAdtHeader) + "PID|1^Z|2|X^Y^Z|W||V\r",
       {}},
      {"repetitions of a non-repeatable field, written",
       std::string(kAdtHeader) + "PID|A~B^C~D\r",
       {}},
      {"subcomponents in a primitive component, written",
       std::string(kAdtHeader) + "PID|||X&s&t\r",
       {}},
      {"malformed segment",
       std::string(kAdtHeader) + "pid|1|2\r",
       {1, 0, 0, 2, {"\"pid\": malformed segment label, segment skipped"}}},
      {"control byte, no loss", std::string(kAdtHeader) + "PID|1|\x01\rPID|2\r", {}},
      {"unknown structure: said, nothing lost",
       "MSH|^~\\&|||||||QRY^Q02\rPID|1\r",
       {0,
        0,
        0,
        0,
        {"MSH-9 \"QRY_Q02\": no message structure of the v2.3.1 dictionary; written as "
         "HL7_MESSAGE"}}},
      {"no message type: said, nothing lost",
       "MSH|^~\\&||||||||1\rPID|1\r",
       {0, 0, 0, 0, {"MSH-9: no message type; written as HL7_MESSAGE"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new report for each row, so that counts cannot add up across the table.
    ConversionReport report;
    // The result is ignored, since only the report is of interest here. The namespace and strict
    // arguments repeat their defaults to reach the report parameter behind them.
    convert(kResultDictionary, row.er7, true, false, &report);
    EXPECT_EQ(report.segments, row.expected.segments);
    EXPECT_EQ(report.fields, row.expected.fields);
    EXPECT_EQ(report.components, row.expected.components);
    EXPECT_EQ(report.values, row.expected.values);
    EXPECT_EQ(report.warnings, row.expected.warnings);
    // The expected report answers for itself, so the rows need no extra column and the check
    // follows whatever complete() derives from the counts.
    EXPECT_EQ(report.complete(), row.expected.complete());
  }
}

TEST(Analyzer, StopsAtAParticleMissingFromTheDictionary) {
  std::string dictionary = kExampleDictionary;
  // Ten characters are the whole entry with its line feed. The model of PID still names PID.2, so
  // the walk meets a name without a definition.
  dictionary.erase(dictionary.find("PID.2 %ST\n"), 10);
  const Conversion conversion = convert(dictionary, kExampleMessage);
  EXPECT_FALSE(conversion.converted);
  // PID-2 is empty in the example message, yet the missing entry stops the walk there. PID.1 is
  // already written and stays, PID-3 is lost, and the open elements are closed so that the
  // document remains well formed.
  EXPECT_EQ(conversion.document,
            std::string(kAdtStart) + kMsh + "<PID><PID.1>1</PID.1></PID></ADT_A01>");
}

// The line feed after the carriage return is accepted in other tests and is an error here. The
// stop comes while A01 is being read, so MSG.2 is missing from the document although its text
// precedes the line feed.
TEST(Analyzer, StopsInStrictModeAtALineFeed) {
  const Conversion conversion =
      convert(kExampleDictionary, "MSH|^~\\&|||||||ADT^A01\r\nPID|1\r", true, true);
  EXPECT_FALSE(conversion.converted);
  EXPECT_EQ(conversion.document,
            std::string(kAdtStart) +
                "<MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2><MSH.9><MSG.1>ADT</MSG.1></MSH.9>"
                "</MSH></ADT_A01>");
}

TEST(Analyzer, StopsModelsThatReferToThemselves) {
  // LOOP contains only itself and takes no input, so following the model would descend without
  // end. The analyzer has to notice this, report failure and still close a document that holds the
  // MSH read before.
  const std::string selfReferring =
      "ADT_A02 (MSH,LOOP)\nLOOP (LOOP)\n" + std::string(kExampleDictionary);
  const Conversion conversion = convert(selfReferring, "MSH|^~\\&|||||||ADT^A02\rPID|1\r");
  EXPECT_FALSE(conversion.converted);
  EXPECT_EQ(conversion.document,
            "<ADT_A02 xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2>"
            "<MSH.9><MSG.1>ADT</MSG.1><MSG.2>A02</MSG.2></MSH.9></MSH></ADT_A02>");
}

// Compares the beginning and the end of the trace exactly and looks for two places in between. The
// spacing, the numbers and the order of the lines are therefore fixed for these parts, and a
// change to the trace format has to be carried over here.
TEST(Analyzer, TracesEveryStep) {
  const Conversion conversion = convert(kExampleDictionary, kExampleMessage);
  const std::string indent(48, ' ');
  // The marks in the path lines change from [0] to [1] on each open level once MSH.1 has received
  // its value. The separator itself is that value, which is why "|" is shown as the first field.
  const std::string start = " startSequence     -1 0 0 1 ADT_A01\n" + indent +
                            " T: /ADT_A01[0]/\n"
                            " startElement      -1 0 0 1 MSH\n" +
                            indent +
                            " T: /ADT_A01[0]/MSH[0]/\n"
                            "******** Start Segment: MSH **************\n"
                            "-> expecting token \"MSH\"\n"
                            "next token after Segmentlabel: field separator\n"
                            "found segment \"MSH\" in input stream\n"
                            "SEG  [MSH]\n"
                            " startSequence     0 3 0 2 MSH\n"
                            " startElement      0 3 0 2 MSH.1\n" +
                            indent +
                            " T: /ADT_A01[0]/MSH[0]/MSH.1[0]/\n"
                            " startComplexType  1 3 0 2 ST\n" +
                            indent + " FLD:  [|]\n" + indent + " next: field separator\n" +
                            " endComplexType    1 1 0 2 ST\n"
                            " endElement        0 1 0 2 MSH.1 #\n" +
                            indent + " T: /ADT_A01[1]/MSH[1]/MSH.1[1]/ [|]\n";
  EXPECT_EQ(conversion.trace.substr(0, start.size()), start);
  const std::string end =
      "********   End Segment: PID **************\n"
      "-> scanning for token <Segment delimiter>\n"
      " endElement        -1 0 0 1 PID #\n" +
      indent + " T: /ADT_A01[1]/PID[1]/\n" + indent +
      " T: /ADT_A01[1]/\n"
      " endSequence       -1 0 0 1 ADT_A01  [0] #\n";
  // Guards the subtraction below: with a trace shorter than the expected end, the unsigned
  // difference would wrap around and substr() would throw.
  ASSERT_GE(conversion.trace.size(), end.size());
  EXPECT_EQ(conversion.trace.substr(conversion.trace.size() - end.size()), end);
  EXPECT_NE(conversion.trace.find("SEG  [PID]\n"), std::string::npos);
  // Y is the last component of the message, so the token after it must be the segment terminator
  // and not another separator.
  EXPECT_NE(conversion.trace.find(indent + " CMP:  [Y]\n" + indent + " next: segment terminator\n"),
            std::string::npos);
}

TEST(Analyzer, TracesValuesBeyondTheDefinitionAndIgnoredSegments) {
  const Conversion conversion =
      convert(kResultDictionary, std::string(kOruHeader) + "OBR|a|b|c|d\r");
  const std::string indent(48, ' ');
  EXPECT_NE(conversion.trace.find("SEG  [OBR] ** ignoring PID **\n"), std::string::npos);
  EXPECT_NE(conversion.trace.find(indent + " beyond the definition, written as OBR.3\n"),
            std::string::npos);
  EXPECT_NE(conversion.trace.find(indent + " beyond the definition, written as OBR.4\n"),
            std::string::npos);
}

TEST(Analyzer, TracesASegmentWrittenWhereItStands) {
  // ADT_A01 does not name OBR, although the dictionary defines it. PID is still expected at that
  // point and has to match afterwards.
  const Conversion conversion =
      convert(kResultDictionary, std::string(kAdtHeader) + "OBR|a\rPID|1\r");
  EXPECT_NE(conversion.trace.find("SEG  [OBR] ** out of place, written where it stands **\n"),
            std::string::npos)
      << conversion.trace;
  EXPECT_NE(conversion.trace.find("SEG  [PID]\n"), std::string::npos);  // the walk goes on
}

TEST(Analyzer, EchoesWrittenElementsOnStandardOutput) {
  // Capturing must begin before the conversion, because the echo goes straight to standard output
  // and not into the returned result.
  testing::internal::CaptureStdout();
  convert(kExampleDictionary, kExampleMessage);
  // A name stands on its own line and a value on the next one behind a tab. Elements that hold
  // other elements add a line with only a tab when they close: two after A01 for MSH.9 and MSH,
  // three after Y for PID.3, PID and the root. MSH-2 is echoed as read, without the entity used in
  // the document.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ADT_A01\nMSH\nMSH.1\n\t|\nMSH.2\n\t^~\\&\nMSH.9\nMSG.1\n\tADT\nMSG.2\n\tA01\n\t\n\t\n"
            "PID\nPID.1\n\t1\nPID.3\nCX.1\n\tX\nCX.2\n\tY\n\t\n\t\n\t\n");
}

// The handlers are public but depend on state that run() sets up. Called without it, each one must
// return the error code and leave the output empty.
TEST(Analyzer, HandlesNothingOutsideRun) {
  HL7Dictionary dictionary;
  HL7Scanner scanner;
  XmlOstreamOutput output("");
  std::ostringstream trace;
  Analyzer analyzer(&output, &scanner, &dictionary, trace, true);
  Element element;
  Sequence sequence;
  EXPECT_EQ(analyzer.startElement(element), kHandlerError);
  EXPECT_EQ(analyzer.endElement(element), kHandlerError);
  EXPECT_EQ(analyzer.startComplexType(element), kHandlerError);
  EXPECT_EQ(analyzer.endComplexType(element), kHandlerError);
  EXPECT_EQ(analyzer.startSequence(sequence), kHandlerError);
  EXPECT_EQ(analyzer.endSequence(sequence), kHandlerError);
  EXPECT_STREQ(output.text(), "");
}

TEST(Analyzer, NamesTokensAndSegments) {
  EXPECT_STREQ(tokenName(kSegmentTerminator), "segment terminator");
  EXPECT_STREQ(tokenName(kRepeatSeparator), "repeat separator");
  // One value above the known tokens and one below zero: both must give the fixed text and not
  // read outside a table of names.
  EXPECT_STREQ(tokenName(7), "***UNKNOWN TOKEN***");
  EXPECT_STREQ(tokenName(-1), "***UNKNOWN TOKEN***");
  EXPECT_TRUE(isSegmentName("PID"));
  EXPECT_TRUE(isSegmentName("Z01"));
  // Covers a wrong character, a length of four and a length of two. The terms are joined, so a
  // failure says that at least one of the names was accepted but not which.
  EXPECT_FALSE(isSegmentName("PI.") || isSegmentName("P_D") || isSegmentName("PIDX") ||
               isSegmentName("PI"));
}

// An empty stack prints a single slash. With two elements the path runs from the bottom to the
// top, each name with its mark, and the data of the top element follows in brackets.
TEST(ElementStack, DumpsNamesMarksAndTheTopData) {
  ElementStack stack;
  std::ostringstream out;
  stack.dump(out);
  Element element;
  element.name = "A";
  // The data of A must not appear in the dump, which shows "[v]" from the top element B alone.
  element.data = "lost";
  stack.push(element, "a=\"1\"");
  element.name = "B";
  stack.push(element, "");
  // front() is the element pushed first, and the attribute text handed to push() is kept with it.
  EXPECT_EQ(stack.front().attributes, "a=\"1\"");
  stack.top().data = "v";
  stack.markAll();
  stack.dump(out << ' ');
  EXPECT_EQ(out.str(), "/ /A[1]/B[1]/ [v]");
  stack.pop();
  stack.pop();
  // The third pop meets a stack that is already empty, since only two elements were pushed. It
  // must do no harm and leave the stack empty.
  stack.pop();
  EXPECT_TRUE(stack.empty());
}

}  // namespace
}  // namespace hl7
