// The compact tree holds exactly what the readers see of the whole document's tree, and ends its
// first element where the library's own parse does: on edge cases of the library's reading and of
// the depth bound, every cut of real messages, random damage and mutations of full messages, and
// the fuzzers' regression inputs.
#include "core/received_tree.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "support/received_tree_reference.h"

namespace {

// Feeds one text to two readers, ReadingOfTree() and ReadingOfWholeDocument(), and requires equal
// results, so no test states an expected tree of its own. The inputs widen step by step:
// hand-written rows, messages built through CHL7XML and cut at each length, the same messages with
// random bytes damaged, full-size messages with random mutations, and files from a folder.
// Repeated() and Nested() build the long and deep texts for the rows and for Mutate(). Random
// tests start from fixed seeds, and traces name the input that failed.
std::string Repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Start and end tags balance, so the nesting is exactly the given number of levels plus whatever
// the inside adds. Nested(2, "x") gives <a><a>x</a></a>.
std::string Nested(std::size_t levels, const std::string& inside) {
  return Repeated("<a>", levels) + inside + Repeated("</a>", levels);
}

// Both readers get a NUL-terminated text, so bytes after an embedded NUL are not compared. The
// check is non-fatal: a loop over rows goes on after a mismatch, and the caller's SCOPED_TRACE
// tells which input it was.
void ExpectSameReading(const std::string& text) {
  EXPECT_EQ(hl7xml::ReadingOfTree(text.c_str()), hl7xml::ReadingOfWholeDocument(text.c_str()));
}

struct Row {
  const char* trace;
  std::string text;
};

// A row passes when both readers agree, even if both stop early, so malformed texts belong here as
// much as sound ones. When the tree's reading is changed on purpose, the whole document's reading
// stays the measure.
TEST(ReceivedTree, ReadsLikeTheWholeDocument) {
  // Some rows sit on a boundary. The names of 254, 255 and 300 bytes lie on both sides of 255. The
  // reference &#4294967361; is 2^32 + 65 and &#x100000041; is 2^32 + 0x41, both past what 32 bits
  // hold. The byte \xe9 alone is a whole letter in a legacy encoding but the lead of a three-byte
  // sequence in UTF-8, so in a declared document it can swallow the markup after it. That is why
  // many rows differ only in their declaration.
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
      {"white space between dropped ampersands", "<r><s>&&\t&&</s><t>a &\t& b</t><u/></r>"},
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
      {"names of 254, 255 and 300 bytes", "<r><" + std::string(254, 'a') + ">1</" +
                                              std::string(254, 'a') + "><" + std::string(255, 'b') +
                                              "/><" + std::string(300, 'c') + "><d>2</d></" +
                                              std::string(300, 'c') + "></r>"},
      {"siblings after a deep subtree", "<r><s><f><c><d><e/></d></c></f><g>1</g></s><t>2</t></r>"},
      {"white space condensed", "<r><s>\t a \r\n\n b\v\f c </s><t>\n</t><u> <v/></u></r>"},
      {"white space by reference: blank", "<r><s>&#32;&#x9;</s><t>&#32;x</t><u>&#x20;</u></r>"},
      {"references that wrap", "<r><s>&#4294967361;&#x100000041;&#99999999999999999999;</s></r>"},
      {"empty and odd references", "<r><s>&#x;&#;&#x12x41;&#12#65;</s><t>&#X41;</t><u/></r>"},
      {"reference beyond UTF-8",
       "<?xml encoding='UTF-8'?><r><s>&#233;&#x10FFFF;&#x200000;</s></r>"},
      {"references in a legacy encoding", "<?xml encoding='latin1'?><r><s>&#233;&#x2022;</s></r>"},
      {"reference run to a far semicolon", "<r><s>&#x41</s><t>x;</t></r>"},
      {"named entities and a lone ampersand", "<r><s>&amp &lt;&gt;&quot;&apos;&&amp;</s></r>"},
      {"capital declaration", "<?XML encoding='UTF-8'?><r><s>\xc3\xa9</s></r>"},
      {"two encodings, the last one counts",
       "<?xml encoding='UTF-8' encoding='x'?><r><s>\xe9<t/></s></r>"},
      {"encoding by reference", "<?xml encoding='UTF&#45;8'?><r><s>\xe9<t/></s></r>"},
      {"encoding unquoted", "<?xml encoding=UTF-8 ?><r><s>\xe9<t/></s></r>"},
      {"declaration keywords in capitals", "<?xml VERSION='1' Encoding='UTF-8'?><r/>"},
      {"declaration cut", "<?xml version='1.0'"},
      {"declaration without attributes", "<?xml?><r/>"},
      {"second declaration changes nothing", "<?xml?><?xml encoding='x'?><r><s>\xe9<t/></s></r>"},
      {"declaration inside an element", "<r><s><?xml encoding='x'?>t</s><u>\xc3\xa9</u></r>"},
      {"byte order mark then declaration",
       "\xef\xbb\xbf<?xml encoding='latin1'?><r><s>\xe9<t/></s></r>"},
      {"byte order marks as white space in UTF-8",
       "\xef\xbb\xbf \xef\xbf\xbe<r\xef\xbb\xbf><\xef\xbb\xbfs>x</s\xef\xbf\xbf></r>"},
      {"byte order mark-like bytes without UTF-8", "<r><s>\xef\xbb\xbfx</s></r>\xef\xbb\xbf"},
      {"UTF-8 sequence over markup", "<?xml?><r><s>\xe9</s><t>1</t></r><u/>"},
      {"UTF-8 sequence over a quote", "<?xml?><r><s a='\xc3'>x</s>'/><t/></r>"},
      {"high bytes in names", "<r><n\xe9\x7f>1</n\xe9\x7f><\x80/></r>"},
      {"unquoted attribute values", "<r a=1 b=x/y><s c=\"2\" d=3/><t e=4'/></r>"},
      {"markup in attribute values", "<r a='<s>&lt;' b=\"'>\"><t/></r>"},
      {"bad entity in an attribute value", "<r a='&#xq;'><t/></r>"},
      {"attribute without a value", "<r><s a=/><t/></r>"},
      {"many attributes, one twice", "<r><s a='1' b='1' c='1' d='1' e='1' b='2'/><t/></r>"},
      {"CDATA at the very end", "<r><s><![CDATA[x]]></s></r><![CDATA[y]]>"},
      {"CDATA blank, then text", "<r><s><![CDATA[ ]]>x</s></r>"},
      {"CDATA after a text", "<r><s>x<![CDATA[y]]></s></r>"},
      {"comment cut", "<r><s>x</s><!-- y"},
      {"comment of one dash", "<r><!--->x--></r>"},
      {"doctype with markup", "<!DOCTYPE r [<!ENTITY e 'v'>]><r><s>x</s></r>"},
      {"unknown cut", "<r><s><!x"},
      {"less-than then space", "<r>< s>x</s></r>"},
      {"processing instruction first", "<?pi x?><r><s>x</s></r>"},
      {"end tag with space", "<r><s>x</ s></r>"},
      {"text cut", "<r><s>abc"},
      {"text cut after white space", "<r><s>abc  "},
      {"text after the root", "<r><s/></r> tail"},
      {"NUL by reference in CDATA-free text", "<r><s>&#0;</s><t>x&#0;</t></r>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    ExpectSameReading(row.text);
  }
}

// Where the depth bound decides: nesting at and past its limit, and texts of many elements where
// the library's reading can only be bounded by counting elements.
TEST(ReceivedTree, BoundsDepthLikeTheWholeDocument) {
  // 300 siblings are more than the 256 levels of the bound, yet inside <r> they nest only two
  // deep. A reader that counts elements in place of levels would refuse a text that is in fact
  // shallow.
  const std::string many = Repeated("<a/>", 300);
  // The first rows stand at the limit and one past it, with the deep part also placed after a
  // finished first element. The "many elements" rows add one feature at a time, such as a high
  // byte in a name or an unusual declaration, to the same shallow text. The last two rows are
  // truly too deep, 300 levels inside <r>; in the first of them a duplicate attribute comes before
  // the deep part, so it also matters whether the reading gets that far.
  const std::vector<Row> rows = {
      {"256 levels", Nested(256, "x")},
      {"257 levels", Nested(257, "x")},
      {"257 levels, cut", Repeated("<a>", 257)},
      {"257 levels after the first element", "<r/>" + Nested(257, "")},
      {"257 levels after a text", "<r/>x" + Nested(257, "")},
      {"256 levels in a declared document", "<?xml version='1.0'?>" + Nested(256, "\xe9")},
      {"many elements", "<r>" + many + "</r>"},
      {"many elements, latin text", "<r><s>M\xfcller</s>" + many + "</r>"},
      {"many elements, UTF-8 text", "\xef\xbb\xbf<r><s>M\xc3\xbcller</s>" + many + "</r>"},
      {"many elements, latin text declared UTF-8", "<?xml?><r><s>M\xfcller</s>" + many + "</r>"},
      {"many elements, latin text declared legacy",
       "<?xml encoding='latin1'?><r><s>M\xfcller</s>" + many + "</r>"},
      {"many elements, high byte in a name", "<r><\xe9/>" + many + "</r>"},
      {"many elements, high byte in a tag", "<r><s \xa0/>" + many + "</r>"},
      {"many elements, high byte in an attribute", "<r a='\xe9' b=\xe9>" + many + "</r>"},
      {"many elements, high byte after the root", "<r>" + many + "</r>\xe9"},
      {"many elements, high byte in a comment", "<r><!--\xe9-->" + many + "</r>"},
      {"many elements, capital declaration", "<?XML?><r>" + many + "</r>"},
      {"many elements, encoding by reference", "<?xml encoding='UTF&#45;8'?><r>" + many + "</r>"},
      {"many elements, encoding keyword in capitals", "<?xml ENCODING='x'?><r>" + many + "</r>"},
      {"many elements, duplicate attribute", "<r><s a='1' a='1'/>" + many + "</r>"},
      {"duplicate attribute, then 300 levels", "<r><s a='1' a='1'/>" + Nested(300, "") + "</r>"},
      {"declaration, then 300 levels", "<?xml?><r>" + Nested(300, "") + "</r>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    ExpectSameReading(row.text);
  }
}

// A process may have the library keep white space: texts then keep theirs.
TEST(ReceivedTree, ReadsLikeTheWholeDocumentWithWhiteSpaceKept) {
  // These texts have white space at the start, at the end, in the middle, alone, by reference and
  // in CDATA, the places where condensing would change or drop it. The last one begins with a byte
  // order mark and holds another between blanks.
  const std::vector<std::string> texts = {
      "<r><s> a  b </s><t>\n</t><u> <v/></u><w>&#32;</w><x> <![CDATA[ ]]></x></r>",
      "<r>  <s>x</s>  </r>", "<r><s>  x", "\xef\xbb\xbf<r> \xef\xbb\xbf <s/></r>"};
  // The setting is static in the library and so holds for the whole process, both readers
  // included.
  TiXmlBase::SetCondenseWhiteSpace(false);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ExpectSameReading(text);
  }
  // Without this, tests that run later in the same program would read with white space kept. The
  // checks in the loop are non-fatal, so a mismatch does not skip this line.
  TiXmlBase::SetCondenseWhiteSpace(true);
}

// Makes three small messages through the exported class. The sample starts zeroed, so apart from
// the name and the count its fields are empty, and its two items are blank.
std::vector<std::string> BuiltMessages() {
  CHL7XML hl7;
  _HL7SamInfo sample{};
  std::snprintf(sample.PatientName, sizeof sample.PatientName, "DOE^JANE");
  sample.ItemCount = 2;
  std::vector<std::string> messages;
  // The braced list is complete before the loop body first runs, so all three results exist at
  // once and each has to be a buffer of its own until it is deleted.
  for (const char* built :
       {hl7.QCK_Q02msgXML("Q02", "OK"), hl7.ORU_R01SAMmsgXML(sample, 1), hl7.ACKmsgXML("R01")}) {
    // The text is copied before its buffer is given back on the next line. A null result becomes
    // an empty string, which the test over every cut reports through its ASSERT_FALSE.
    messages.emplace_back(built != nullptr ? built : "");
    hl7.HL7XMLDelete(const_cast<char*>(built));
  }
  return messages;
}

TEST(ReceivedTree, ReadsEveryCutOfAMessageLikeTheWholeDocument) {
  for (const std::string& message : BuiltMessages()) {
    ASSERT_FALSE(message.empty());
    // Both ends are included: length 0 is the empty text and the last round is the uncut message,
    // so a message of n bytes is read n + 1 times.
    for (std::size_t length = 0; length <= message.size(); ++length) {
      SCOPED_TRACE(length);
      ExpectSameReading(message.substr(0, length));
    }
  }
}

TEST(ReceivedTree, ReadsDamagedMessagesLikeTheWholeDocument) {
  // Characters that open, close or separate markup, and high bytes that begin, continue or break a
  // UTF-8 sequence; the last three together form a byte order mark.
  static const char kBytes[] = "<>/!?-[]&#;'\"= x\xe9\xc3\xef\xbb\xbf";
  // The fixed seed gives the same sequence of random numbers on each run.
  std::mt19937 random(15);
  for (const std::string& message : BuiltMessages()) {
    for (int round = 0; round < 2000; ++round) {
      // Each round damages a fresh copy, so at most three bytes differ from the built message.
      std::string damaged = message;
      for (int change = 0; change < 3; ++change) {
        const std::size_t at = random() % damaged.size();
        // The size less one leaves out the terminating NUL of kBytes, which would otherwise end
        // the text early for both readers and hide what follows.
        damaged[at] = kBytes[random() % (sizeof kBytes - 1)];
      }
      SCOPED_TRACE(damaged);
      ExpectSameReading(damaged);
    }
  }
}

// Full messages as analyzers send them: 50 items, every field filled.
std::vector<std::string> FullMessages() {
  CHL7XML hl7;
  _HL7SamInfo sample{};
  std::snprintf(sample.PatientName, sizeof sample.PatientName, "DOE JOHN A");
  std::snprintf(sample.FillerOrderNo, sizeof sample.FillerOrderNo, "SMP20240315-0042");
  // In XML text "&" and "<" can stand only in escaped form, so this value calls for references
  // among the plain text.
  std::snprintf(sample.ClinicalInfo, sizeof sample.ClinicalInfo, "Fasting & <sample>");
  sample.BirthDate = 19650412;
  // Items is filled to HL7XML_MAX_ITEMS, the bound the loop below shares, so no counted item is
  // left blank.
  sample.ItemCount = HL7XML_MAX_ITEMS;
  for (int i = 0; i < HL7XML_MAX_ITEMS; ++i) {
    _HL7ItemInfo& item = sample.Items[i];
    std::snprintf(item.ItemCode, sizeof item.ItemCode, "T%d", 100 + i);
    std::snprintf(item.ItemName, sizeof item.ItemName, "Analyte number %d", i + 1);
    // The digit after the point runs from 0 to 6: index 9 gives 9 and 9 % 7, "9.2", for the item
    // with code T109 and name "Analyte number 10".
    std::snprintf(item.ResultValue, sizeof item.ResultValue, "%d.%d", i, i % 7);
    std::snprintf(item.Units, sizeof item.Units, "mmol/L");
  }
  std::vector<std::string> messages;
  for (const char* built : {hl7.ORU_R01SAMmsgXML(sample, 1),
                            hl7.DSR_Q03msgXML(7, "OK", const_cast<char*>("SMP20240315-0042"),
                                              sample, "20240315000000", "20240315235959")}) {
    messages.emplace_back(built != nullptr ? built : "");
    hl7.HL7XMLDelete(const_cast<char*>(built));
  }
  return messages;
}

// Pieces of every kind of node, reference, encoding and byte the reading tells apart.
const std::vector<std::string>& Snippets() {
  // Openings and endings such as "<!--" and "-->" also stand alone, so a mutation can leave a node
  // unclosed or end one that was never opened. No entry may be empty, because Mutate() takes the
  // first byte of an entry.
  static const std::vector<std::string> snippets = {"&amp;",
                                                    "&#x41;",
                                                    "&#0;",
                                                    "&#32;",
                                                    "&#x20;",
                                                    "&#4294967361;",
                                                    "&#xZ;",
                                                    "&unknown;",
                                                    "&",
                                                    "<?xml version='1.0'?>",
                                                    "<?xml encoding='UTF-8'?>",
                                                    "<?xml encoding=\"ISO-8859-1\"?>",
                                                    "<?XML encoding='utf8'?>",
                                                    "<?xml ENCODING='x'?>",
                                                    "<?xml encoding='UTF&#45;8'?>",
                                                    "<!-- c -->",
                                                    "<!--",
                                                    "-->",
                                                    "<![CDATA[x<y]]>",
                                                    "<![CDATA[",
                                                    "]]>",
                                                    "<!DOCTYPE d>",
                                                    "<?pi?>",
                                                    " a='1'",
                                                    " a='1' a='2'",
                                                    " a=1",
                                                    " a=\"\xe9\"",
                                                    "\xef\xbb\xbf",
                                                    "\xef\xbf\xbe",
                                                    "\xc3\xa9",
                                                    "\xe9",
                                                    "\xa0",
                                                    "\x7f",
                                                    " ",
                                                    "\t\n",
                                                    "</",
                                                    "/>",
                                                    "<",
                                                    ">",
                                                    "<_x>",
                                                    "</_x>",
                                                    "<\xe9>",
                                                    "\xc2",
                                                    "'",
                                                    "\"",
                                                    "="};
  return snippets;
}

// One random change: a byte replaced, a snippet put in, a piece cut out or repeated elsewhere, or
// the whole wrapped some 256 levels deep.
void Mutate(std::string& text, std::mt19937& random) {
  // Gives a position from 0 to size, both included. The size itself is allowed because insert,
  // erase and substr accept the end of a string, while one further would throw.
  const auto at = [&](std::size_t size) { return size == 0 ? 0 : random() % (size + 1); };
  // Six equal chances for five kinds of change: putting in a snippet has two of them, the others
  // one each.
  switch (random() % 6) {
    case 0:
      // Only the first byte of the snippet is used, so a byte that begins many snippets comes up
      // more often. The test for empty text keeps the remainder from dividing by zero after an
      // earlier change has cut everything out.
      if (!text.empty()) text[random() % text.size()] = Snippets()[random() % Snippets().size()][0];
      break;
    case 1:
    case 2:
      text.insert(at(text.size()), Snippets()[random() % Snippets().size()]);
      break;
    case 3: {
      const std::size_t from = at(text.size());
      // Removes up to 23 bytes; erase stops at the end of the text if fewer are left.
      text.erase(from, random() % 24);
      break;
    }
    case 4: {
      const std::size_t from = at(text.size());
      // The piece, up to 63 bytes, is a copy, so it stays intact while the insert shifts the text
      // it came from.
      const std::string piece = text.substr(from, random() % 64);
      text.insert(at(text.size()), piece);
      break;
    }
    default:
      // Adds 250 to 259 levels. The nesting of the message itself comes on top, so results fall on
      // both sides of the bound of 256, and a second wrap in the same round goes far past it.
      text = Nested(250 + random() % 10, text);
      break;
  }
}

TEST(ReceivedTree, ReadsMutatedFullMessagesLikeTheWholeDocument) {
  std::mt19937 random(2312);
  for (const std::string& message : FullMessages()) {
    // Catches a builder that returned null, which FullMessages() turns into an empty string, and a
    // message too short to count as full.
    ASSERT_GT(message.size(), 10000u);
    // The unchanged message goes first, so a mismatch that needs no mutation shows up without a
    // round number in its trace.
    ExpectSameReading(message);
    for (int round = 0; round < 800; ++round) {
      std::string mutated = message;
      // Applies one to three changes, each to the result of the one before, so a snippet can land
      // inside a repeated piece or outside the wrapping levels.
      for (int change = 1 + random() % 3; change > 0; --change) Mutate(mutated, random);
      // The round stands for the text here, since a message of more than 10000 bytes would swamp
      // the report.
      SCOPED_TRACE(round);
      ExpectSameReading(mutated);
      // Stops at the first mismatch, as hundreds of rounds could each print two long readings.
      if (HasFailure()) return;
    }
  }
}

TEST(ReceivedTree, ReadsTheFuzzRegressionInputsLikeTheWholeDocument) {
  // The folder comes from the build as a macro. The iterator does not enter subfolders and gives
  // no fixed order, so the trace names the path.
  for (const auto& entry : std::filesystem::directory_iterator(HL7XML_XML_REGRESSION_DIR)) {
    // Binary mode keeps carriage returns and other control bytes as stored; a translated line end
    // would be a different input.
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().string());
    ExpectSameReading(text.c_str());  // up to the first NUL, as a reader sees it
  }
}

}  // namespace
