// The XML readers on built and received documents: values back in their record fields, limits
// of the record kept, and hostile text read without harm.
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
using hl7xml_test::Put;
using hl7xml_test::Released;
using hl7xml_test::Text;

// Every field filled, some to their width - 1, with texts the XML escapes; no item text empty.
_HL7SamInfo Sample(int itemCount) {
  _HL7SamInfo s = DelimiterFreeSample(itemCount);
  Put(s.PlacerOrderNo, "P<1>&2");
  Put(s.OrderingProvider, "Dr \"No\"");
  Put(s.ClinicalInfo, "&#x41;&#x;&amp;");  // read back as written, not as A
  // The names hold text that looks like a character reference: item 1 has "&#x41;", which would
  // come back as "A" if the escaped text were decoded twice.
  for (int i = 0; i < itemCount; ++i) {
    Put(s.Items[i].ItemName, "Name &#x4" + std::to_string(i) + ";");
    Put(s.Items[i].AccessChecks, "A" + std::to_string(i));
  }
  return s;
}

// No byte is zero, so a text field the reader fails to write has no terminator and a number it
// skips is not 0. Either shows when the record is compared with the expected one.
_HL7SamInfo Garbage() {
  _HL7SamInfo s;
  std::memset(&s, 0x5a, sizeof s);
  return s;
}

// The text is taken by value because the reader is handed a writable pointer. For an empty string
// &text[0] points at the terminator, so the reader sees an empty text.
bool ReadResponse(std::string text, _HL7SamInfo& sample) {
  CHL7XML api;
  return api.GetDSRQ03XML(&text[0], sample);
}

_HL7SamInfo ReadResult(std::string text) {
  CHL7XML api;
  // GetORUR01XML has to set the whole record itself; starting from garbage shows what it leaves
  // out.
  _HL7SamInfo sample = Garbage();
  api.GetORUR01XML(&text[0], sample);
  return sample;
}

// The status passed in is what the reader finds in its output, which lets a test tell appending
// from replacing.
std::string QueryStatus(std::string text, std::string status = "") {
  CHL7XML api;
  api.GetQAK(&text[0], status);
  return status;
}

// The root can be changed while MSH.9 still says DSR, so a test can show that the name of the root
// element decides what is read.
std::string Response(const std::string& dspSegments, const std::string& root = "DSR_Q03") {
  return "<" + root + "><MSH><MSH.9><CM_MSG_TYPE.1>DSR</CM_MSG_TYPE.1></MSH.9></MSH>" +
         dspSegments + "</" + root + ">";
}

// dsp3 goes in as markup, without escaping, so callers can pass components, broken elements or
// plain text.
std::string Dsp(int line, const std::string& dsp3) {
  return "<DSP><DSP.1>" + std::to_string(line) + "</DSP.1><DSP.3>" + dsp3 + "</DSP.3></DSP>";
}

// Sample lines 1 to 17 holding "vN", then the given item lines.
std::string SampleLines() {
  std::string lines;
  for (int n = 1; n <= 17; ++n) lines += Dsp(n, "<CE.1>v" + std::to_string(n) + "</CE.1>");
  return lines;
}

TEST(GetQAK, AppendsTheStatusOfTheQueryAcknowledgement) {
  CHL7XML api;
  const std::string built = Released(api, api.QCK_Q02msgXML("Q02", "OK"));
  EXPECT_EQ(QueryStatus(built), "OK");
  // The text already in status stays in front, so a caller that reuses the string has to clear it
  // first.
  EXPECT_EQ(QueryStatus(built, "pre"), "preOK");
}

struct StatusRow {
  const char* trace;
  std::string text;
  std::string status;
};

TEST(GetQAK, ReadsEveryTextFieldNamedQak2) {
  // A value counts when QAK.2 is a field, that is root, segment, field, and its first child is
  // text. The segment's name does not matter, and several values are joined: "A" and "B" give
  // "AB". Blank text, a component or a leading comment gives nothing. In the truncated row the
  // value of the field that was never closed is still taken.
  const std::vector<StatusRow> rows = {
      {"under any segment", "<M><X><QAK.2>A</QAK.2></X><QAK><QAK.2>B</QAK.2></QAK></M>", "AB"},
      {"component instead of text", "<M><QAK><QAK.2><ST.1>A</ST.1></QAK.2></QAK></M>", ""},
      {"empty", "<M><QAK><QAK.2></QAK.2><QAK.2/><QAK.2>  </QAK.2></QAK></M>", ""},
      {"comment first", "<M><QAK><QAK.2><!--c-->A</QAK.2></QAK></M>", ""},
      {"not at field depth", "<M><QAK.2>A</QAK.2><QAK><F><QAK.2>B</QAK.2></F></QAK></M>", ""},
      {"no segment", "<M/>", ""},
      {"no element", "text only", ""},
      {"empty text", "", ""},
      {"truncated", "<M><QAK><QAK.2>A</QAK.2><QAK.2>B", "AB"},
  };
  for (const StatusRow& row : rows) {
    SCOPED_TRACE(row.trace);
    EXPECT_EQ(QueryStatus(row.text), row.status);
  }
  std::string status = "kept";
  CHL7XML api;
  // A null message leaves the output as it was rather than clearing it.
  api.GetQAK(nullptr, status);
  EXPECT_EQ(status, "kept");
}

struct Query {
  std::string sampleId, start, end;
};

// Passing an earlier result as query makes the reader append to it; the default starts from three
// empty strings.
Query ReadQuery(std::string text, Query query = {}) {
  CHL7XML api;
  api.GetQRYQ02XML(&text[0], query.sampleId, query.start, query.end);
  return query;
}

TEST(GetQRYQ02XML, AppendsTheValuesOfABuiltQuery) {
  CHL7XML api;
  char sampleId[] = "S-1";
  char empty[] = "";
  const std::string built =
      Released(api, api.QRY_Q02msgXML(3, sampleId, "20120101000000", "20120101150000"));
  Query read = ReadQuery(built);
  EXPECT_EQ(read.sampleId, "S-1");
  EXPECT_EQ(read.start, "20120101000000");
  EXPECT_EQ(read.end, "20120101150000");
  // Reading the same text into the same strings doubles them: "S-1" becomes "S-1S-1".
  read = ReadQuery(built, read);
  EXPECT_EQ(read.sampleId, "S-1S-1");
  read = ReadQuery(Released(api, api.QRY_Q02msgXML(3, empty, "", "")));
  EXPECT_EQ(read.sampleId, "null");  // the text the builders write for an empty value
  EXPECT_EQ(read.end, "null");
  _HL7SamInfo sample = Sample(0);
  // A built response repeats the query's sample id and times, and this reader finds them there
  // too, so it does not insist on a query message.
  read = ReadQuery(Released(api, api.DSR_Q03msgXML(3, "OK", sampleId, sample, "T1", "T2")));
  EXPECT_EQ(read.sampleId, "S-1");
  EXPECT_EQ(read.start, "T1");
  EXPECT_EQ(read.end, "T2");
}

TEST(GetQRYQ02XML, ReadsComponentsOfTextOnly) {
  // Text directly in QRD.8 is passed over. Its components "a" and "b" are joined to "ab", while
  // the empty XCN.3 and the XCN.4 that holds an element add nothing.
  const Query read = ReadQuery(
      "<Q><QRD><QRD.8>plain</QRD.8><QRD.8><XCN.1>a</XCN.1><XCN.2>b</XCN.2><XCN.3/>"
      "<XCN.4><FN.1>sub</FN.1></XCN.4></QRD.8></QRD><QRF><QRF.2><TS.1></TS.1></QRF.2></QRF></Q>");
  EXPECT_EQ(read.sampleId, "ab");
  EXPECT_EQ(read.start, "");
  EXPECT_EQ(read.end, "");
}

TEST(GetDSRQ03XML, BuiltResponseReadsBackIntoTheSameRecord) {
  CHL7XML api;
  char sampleId[] = "S";
  // No item, one, several and a full record: the two ends are where a count that is off by one
  // would show.
  for (int items : {0, 1, 2, 50}) {
    SCOPED_TRACE(items);
    const _HL7SamInfo sent = Sample(items);
    // Starting from garbage, the records can match only if the reader sets the fields that
    // Describe looks at, the unused ones included.
    _HL7SamInfo read = Garbage();
    EXPECT_TRUE(
        ReadResponse(Released(api, api.DSR_Q03msgXML(1, "OK", sampleId, sent, "", "")), read));
    EXPECT_EQ(Describe(read), Describe(sent));
  }
}

// The builders write "null" for empty values, and "null" is what comes back.
TEST(GetDSRQ03XML, EmptyValuesComeBackAsNull) {
  CHL7XML api;
  char sampleId[] = "S";
  _HL7SamInfo sent{};
  // One item with empty texts, so the item fields go through the builder's "null" as well as the
  // sample fields.
  sent.ItemCount = 1;
  _HL7SamInfo read;
  EXPECT_TRUE(
      ReadResponse(Released(api, api.DSR_Q03msgXML(1, "OK", sampleId, sent, "", "")), read));
  EXPECT_EQ(Text(read.FillerOrderNo), "null");
  EXPECT_EQ(Text(read.Priority), "null");
  EXPECT_EQ(read.BirthDate, 0);
  EXPECT_EQ(read.ItemCount, 1);
  EXPECT_EQ(Text(read.Items[0].ItemCode), "null");
  EXPECT_EQ(Text(read.Items[0].ReferenceRange), "null");
}

// A whole DSR_Q03 element, framed or followed by other text, is read; anything else gives false
// and the record zero: another message, text without any element, a response cut short.
TEST(GetDSRQ03XML, OnlyAWholeResponseIsRead) {
  const std::string response = Response(SampleLines());
  _HL7SamInfo whole = Garbage();
  ASSERT_TRUE(ReadResponse(response, whole));
  // The frame character 0x0b may stand before the root, whereas the "x" in front of the same
  // response below makes it unreadable. What follows the closing root tag is ignored.
  for (const std::string& read : {"\x0b" + response + "\r\x1c\r", response + "<more/> text"}) {
    SCOPED_TRACE(read);
    _HL7SamInfo sample = Garbage();
    EXPECT_TRUE(ReadResponse(read, sample));
    EXPECT_EQ(Describe(sample), Describe(whole));
  }
  // Near misses stand beside plain nonsense: the right header under another root, a response short
  // of its last character, and a closing tag that does not match its opening one.
  const std::string notRead[] = {Response(SampleLines(), "ORU_R01"),
                                 "",
                                 "text",
                                 "<!-- -->",
                                 "<<<",
                                 "x" + response,
                                 "<DSR_Q03>",
                                 "<DSR_Q03",
                                 response.substr(0, response.size() / 2),
                                 response.substr(0, response.size() - 1),
                                 Response(SampleLines() + "<DSP><DSP.1>1</DSP.1></DSPX>")};
  for (const std::string& text : notRead) {
    SCOPED_TRACE(text);
    // Garbage beforehand shows that a refused text still clears the record: the caller gets zeros,
    // not its old contents.
    _HL7SamInfo read = Garbage();
    EXPECT_FALSE(ReadResponse(text, read));
    EXPECT_EQ(Describe(read), Describe(_HL7SamInfo{}));
  }
  _HL7SamInfo read = Garbage();
  EXPECT_FALSE(CHL7XML().GetDSRQ03XML(nullptr, read));
  EXPECT_EQ(Describe(read), Describe(_HL7SamInfo{}));
}

// Lines are told apart by their order, not by their DSP.1 numbers.
TEST(GetDSRQ03XML, SampleLinesArePlacedInTheirOrder) {
  // The first line fills FillerOrderNo although it is numbered 2. The plain line uses up two
  // places, 4 and 5, one for its DSP.1 and one for its text, so "after plain" lands in place 6,
  // BirthDate, and gives 0.
  std::string lines = Dsp(2, "<CE.1>second</CE.1>") + Dsp(1, "<CE.1>first</CE.1>") +
                      Dsp(6, "<CE.1>12abc</CE.1>") +
                      "<DSP><DSP.1>4</DSP.1><DSP.3>plain</DSP.3>"
                      "</DSP>" +
                      Dsp(5, "<CE.1>after plain</CE.1>");
  _HL7SamInfo read;
  EXPECT_TRUE(ReadResponse(Response(lines), read));
  EXPECT_EQ(Text(read.FillerOrderNo), "second");
  EXPECT_EQ(Text(read.PlacerOrderNo), "first");
  EXPECT_EQ(Text(read.SpecimenSource), "12abc");
  EXPECT_EQ(Text(read.PatientName), "");  // DSP.3 of plain text opened a line of its own
  EXPECT_EQ(Text(read.Sex), "");          // ... so the next one moved on
  EXPECT_EQ(read.BirthDate, 0);           // "after plain" read as a number
  EXPECT_EQ(read.ItemCount, 0);
}

// Component k of DSP.3 fills the k-th item field whatever comes before it.
TEST(GetDSRQ03XML, ItemComponentsKeepTheirPlaces) {
  // The number after the dot chooses the place. A name without a number takes the place after the
  // one before it, so X after CE.2 is third and Y fourth. Numbers outside 1 to 6 are dropped, even
  // one too large for an int, and do not disturb the components after them.
  struct Row {
    const char* trace;
    std::string components;
    std::string expected;  // code|name|checks|value|units|range
  } rows[] = {
      {"all six",
       "<CE.1>GLU</CE.1><CE.2>Glucose</CE.2><CE.3>AC</CE.3><CE.4>5.6</CE.4>"
       "<CE.5>mmol/L</CE.5><CE.6>3.9-6.1</CE.6>",
       "GLU|Glucose|AC|5.6|mmol/L|3.9-6.1"},
      {"empty third",
       "<CE.1>GLU</CE.1><CE.2>Glucose</CE.2><CE.3></CE.3><CE.4>5.6</CE.4>"
       "<CE.5>mmol/L</CE.5><CE.6>3.9-6.1</CE.6>",
       "GLU|Glucose||5.6|mmol/L|3.9-6.1"},
      {"missing third", "<CE.1>GLU</CE.1><CE.2>Glucose</CE.2><CE.4>5.6</CE.4><CE.5>mmol/L</CE.5>",
       "GLU|Glucose||5.6|mmol/L|"},
      {"in another order", "<CE.4>5.6</CE.4><CE.1>GLU</CE.1>", "GLU|||5.6||"},
      {"names without number", "<CE.2>N</CE.2><X>after two</X><Y>after three</Y>",
       "|N|after two|after three||"},
      {"outside the six",
       "<CE.7>seven</CE.7><CE.0>zero</CE.0><CE.99999999999>big</CE.99999999999>"
       "<CE.1>GLU</CE.1>",
       "GLU|||||"},
      {"subcomponent", "<CE.1><X.1>sub</X.1></CE.1><CE.2>N</CE.2>", "|N||||"},
      {"only the code", "<CE.1>GLU</CE.1>", "GLU|||||"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    _HL7SamInfo read;
    // The 17 sample lines have to come first, because a line's position makes it an item: the 18th
    // line is Items[0].
    EXPECT_TRUE(ReadResponse(Response(SampleLines() + Dsp(18, row.components)), read));
    ASSERT_EQ(read.ItemCount, 1);
    const _HL7ItemInfo& item = read.Items[0];
    EXPECT_EQ(Text(item.ItemCode) + "|" + Text(item.ItemName) + "|" + Text(item.AccessChecks) +
                  "|" + Text(item.ResultValue) + "|" + Text(item.Units) + "|" +
                  Text(item.ReferenceRange),
              row.expected);
  }
}

// An item line's components fill the item in whichever DSP field they stand.
TEST(GetDSRQ03XML, ItemComponentsInAnyDisplayField) {
  // The fields of one segment fill one item together, so each row expects an ItemCount of 1. With
  // CE.2 in both DSP.3 and DSP.4 the later "C" replaces "B". OTHER.4 is passed over because its
  // name is not that of a DSP field.
  struct Row {
    const char* trace;
    std::string fields;
    std::string expected;  // code|name|value
  } rows[] = {
      {"DSP.3", "<DSP.3><CE.1>A</CE.1><CE.2>B</CE.2></DSP.3>", "A|B|"},
      {"DSP.4", "<DSP.4><CE.1>A</CE.1><CE.2>B</CE.2></DSP.4>", "A|B|"},
      {"DSP.5 by place", "<DSP.5><CE.4>5.6</CE.4></DSP.5>", "||5.6"},
      {"two fields, the later wins at a place",
       "<DSP.3><CE.1>A</CE.1><CE.2>B</CE.2></DSP.3><DSP.4><CE.2>C</CE.2></DSP.4>", "A|C|"},
      {"not a DSP field", "<DSP.3><CE.1>A</CE.1></DSP.3><OTHER.4><CE.2>C</CE.2></OTHER.4>", "A||"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    _HL7SamInfo read;
    EXPECT_TRUE(ReadResponse(
        Response(SampleLines() + "<DSP><DSP.1>18</DSP.1>" + row.fields + "</DSP>"), read));
    ASSERT_EQ(read.ItemCount, 1);
    const _HL7ItemInfo& item = read.Items[0];
    EXPECT_EQ(Text(item.ItemCode) + "|" + Text(item.ItemName) + "|" + Text(item.ResultValue),
              row.expected);
  }
}

TEST(GetDSRQ03XML, AnEmptyItemLineEndsTheItems) {
  _HL7SamInfo read;
  EXPECT_TRUE(ReadResponse(Response(SampleLines() + Dsp(18, "<CE.1>A</CE.1>") +
                                    Dsp(19, "<CE.1></CE.1><CE.2/>") + Dsp(20, "<CE.1>C</CE.1>")),
                           read));
  EXPECT_EQ(read.ItemCount, 1);
  EXPECT_EQ(Text(read.Items[0].ItemCode), "A");
  EXPECT_EQ(Text(read.Items[1].ItemCode), "");
  EXPECT_EQ(Text(read.Priority), "v16");
  EXPECT_EQ(read.BirthDate, 0);  // "v6"
}

TEST(GetDSRQ03XML, KeepsToTheRecordsLimits) {
  std::string lines = SampleLines();
  for (int i = 0; i < 90; ++i) lines += Dsp(18 + i, "<CE.1>I" + std::to_string(i) + "</CE.1>");
  const std::string longText(5000, 'L');
  // Replaces the first sample line by one with an overlong value. The 6 is the length of "</DSP>",
  // so the rest starts at the second line.
  lines = Dsp(1, "<CE.1>" + longText + "</CE.1>") + lines.substr(lines.find("</DSP>") + 6);
  _HL7SamInfo read;
  EXPECT_TRUE(ReadResponse(Response(lines), read));
  // FillerOrderNo holds 30 characters, so the first 30 of the 5000 are kept.
  EXPECT_EQ(Text(read.FillerOrderNo), longText.substr(0, 30));
  EXPECT_EQ(read.ItemCount, 50);
  // Of the 90 items, I0 to I89, the fiftieth is I49 at index 49; the other forty are dropped.
  EXPECT_EQ(Text(read.Items[49].ItemCode), "I49");
  EXPECT_EQ(Text(read.ObservationTime), "v15");  // the field after Items is untouched by them
  // More lines than the hundred kept: the first fifty items stay.
  std::string many;
  for (int n = 1; n <= 100; ++n) many += Dsp(n, "<CE.1>x" + std::to_string(n) + "</CE.1>");
  for (int n = 101; n <= 300; ++n) many += Dsp(n, "<CE.1>over</CE.1>");
  EXPECT_TRUE(ReadResponse(Response(many), read));
  EXPECT_EQ(read.ItemCount, 50);
  EXPECT_EQ(Text(read.Items[49].ItemCode), "x67");
}

TEST(GetORUR01XML, BuiltResultReadsBackIntoTheSameRecord) {
  CHL7XML api;
  for (int items : {0, 1, 3, 50}) {
    SCOPED_TRACE(items);
    _HL7SamInfo sent = Sample(items);
    if (items == 0) sent.ResponsibleObserver[0] = '\0';  // carried by the OBX segments only
    // ReadResult starts from garbage, so equality also shows that fields without a value in the
    // message were reset.
    EXPECT_EQ(Describe(ReadResult(Released(api, api.ORU_R01SAMmsgXML(sent, 1)))), Describe(sent));
  }
}

TEST(GetORUR01XML, EveryTextOfAFieldIsStoredUnderItsNameTheLastOneWinning) {
  // Neither the root nor the segment names matter here, just the field names. OBX.1 with text
  // opens an item, so S opens the first and T the second, while the empty OBX.1 in T opens none.
  // The empty CE.2 in OBX.6 does count as a text and clears the units stored before it. BirthDate
  // takes the leading digits of "1999x".
  const _HL7SamInfo read = ReadResult(
      "<ANY><S><OBX.1>1</OBX.1><OBX.3><CE.1>GLU</CE.1><CE.2>Glucose</CE.2></OBX.3>"
      "<OBX.6><CE.1>mmol/L</CE.1><CE.2></CE.2></OBX.6></S><T><OBX.1>x</OBX.1><OBX.1/>"
      "<OBX.5>7.2</OBX.5><PID.5><XPN.1><FN.1>Doe</FN.1><FN.2>John</FN.2></XPN.1></PID.5>"
      "<PID.7>1999x</PID.7><OBX.16><XCN.1>Obs</XCN.1></OBX.16><ZZZ.1>x</ZZZ.1></T></ANY>");
  EXPECT_EQ(read.ItemCount, 2);
  EXPECT_EQ(Text(read.Items[0].ItemCode), "Glucose");
  EXPECT_EQ(Text(read.Items[0].Units), "");  // the empty component came last
  EXPECT_EQ(Text(read.Items[1].ResultValue), "7.2");
  EXPECT_EQ(Text(read.PatientName), "John");
  EXPECT_EQ(read.BirthDate, 1999);
  EXPECT_EQ(Text(read.ResponsibleObserver), "Obs");
}

TEST(GetORUR01XML, KeepsToTheRecordsLimits) {
  // A value that comes before the first OBX.1 has no item to go to. It is dropped rather than kept
  // for the first item, whose ResultValue stays empty.
  std::string text = "<ORU_R01><OBX><OBX.5>before any item</OBX.5></OBX>";
  for (int i = 0; i < 60; ++i) {
    text += "<OBX><OBX.1>1</OBX.1><OBX.3><CE.1>C" + std::to_string(i) + "</CE.1></OBX.3></OBX>";
  }
  // PatientName holds 49 characters, so a text of 100000 has to be cut while it is copied.
  text += "<PID><PID.5><XPN.1><FN.1>" + std::string(100000, 'N') + "</FN.1></XPN.1></PID.5></PID>";
  const _HL7SamInfo read = ReadResult(text + "</ORU_R01>");
  EXPECT_EQ(read.ItemCount, 50);
  EXPECT_EQ(Text(read.Items[0].ItemCode), "C0");
  EXPECT_EQ(Text(read.Items[0].ResultValue), "");
  EXPECT_EQ(Text(read.Items[49].ItemCode), "C49");
  EXPECT_EQ(Text(read.PatientName), std::string(49, 'N'));
  // ObservationTime follows Items in the record, so text written past the fiftieth item would show
  // up here.
  EXPECT_EQ(Text(read.ObservationTime), "");
}

TEST(ORUR01Parse, StoresOneNamedValue) {
  CHL7XML api;
  _HL7SamInfo sample{};
  int counter = 0;
  // OBX.1 opens an item even when its value is empty. The counter is the number of items opened,
  // so after two of them OBX.5 goes to index 1.
  api.ORUR01Parse(counter, "OBX.1", "", sample);
  api.ORUR01Parse(counter, "OBX.1", "", sample);
  api.ORUR01Parse(counter, "OBX.5", "7.2", sample);
  EXPECT_EQ(Text(sample.Items[1].ResultValue), "7.2");
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(sample.ItemCount, 2);
  // A wrong count set from outside does not last: the next call, though it stores a patient field,
  // sets ItemCount from the counter again.
  sample.ItemCount = 9;
  api.ORUR01Parse(counter, "PID.5", "Doe", sample);
  EXPECT_EQ(Text(sample.PatientName), "Doe");
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(sample.ItemCount, 2);
  // Names have to match exactly, in case and without spaces. A null name stores nothing, and a
  // null value leaves the field empty.
  api.ORUR01Parse(counter, "pid.5", "lower", sample);
  api.ORUR01Parse(counter, "PID.5 ", "space", sample);
  api.ORUR01Parse(counter, nullptr, "none", sample);
  api.ORUR01Parse(counter, "PID.8", nullptr, sample);
  EXPECT_EQ(Text(sample.PatientName), "Doe");
  EXPECT_EQ(Text(sample.Sex), "");
}

// Whatever counter the caller hands in, no item outside Items is written and ItemCount stays
// within 0..50; the counter counts every OBX.1, past the fiftieth too.
TEST(ORUR01Parse, CounterOutsideItemsWritesNothingOutside) {
  struct Row {
    int counter;
    int counterAfter;
    int itemCount;
  } rows[] = {{INT_MIN, INT_MIN + 1, 0},
              {-5, -4, 0},
              {0, 1, 1},
              {49, 50, 50},
              {50, 51, 50},
              {51, 52, 50},
              {INT_MAX - 1, INT_MAX, 50},
              {INT_MAX, INT_MAX, 50}};
  CHL7XML api;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.counter);
    _HL7SamInfo sample{};
    int counter = row.counter;
    // The three calls try the item before and the item after OBX.1. Starting at 49, "BEFORE" goes
    // to Items[48], OBX.1 moves the counter to 50 and "CODE" goes to Items[49]. Starting at 50,
    // "BEFORE" goes to Items[49] and "CODE" has no item left.
    api.ORUR01Parse(counter, "OBX.3", "BEFORE", sample);  // into the item open before
    api.ORUR01Parse(counter, "OBX.1", "", sample);
    api.ORUR01Parse(counter, "OBX.3", "CODE", sample);
    EXPECT_EQ(counter, row.counterAfter);
    EXPECT_EQ(sample.ItemCount, row.itemCount);
    const long long index = row.counterAfter - 1LL;
    // Computed as long long because INT_MIN - 1 does not fit an int. An index outside 0..49
    // matches no i below, so the loop then expects empty codes.
    const long long before = row.counter - 1LL;
    for (int i = 0; i < HL7XML_MAX_ITEMS; ++i) {
      EXPECT_EQ(Text(sample.Items[i].ItemCode), i == index    ? "CODE"
                                                : i == before ? "BEFORE"
                                                              : "")
          << i;
    }
    EXPECT_EQ(Text(sample.ObservationTime), "");
  }
}

// Every XML reader reads a null message as the empty text.
TEST(XmlReaders, TakeANullMessageAsTheEmptyText) {
  CHL7XML api;
  _HL7SamInfo sample;
  std::memset(&sample, 0x5a, sizeof sample);
  EXPECT_FALSE(api.GetDSRQ03XML(nullptr, sample));
  EXPECT_EQ(Describe(sample), Describe(_HL7SamInfo{}));
  std::memset(&sample, 0x5a, sizeof sample);
  api.GetORUR01XML(nullptr, sample);
  EXPECT_EQ(Describe(sample), Describe(_HL7SamInfo{}));
  // The strings are joined for one check: nothing but the "s" put in beforehand may be there, so
  // no reader added text.
  std::string status = "s", sampleId, start, end;
  api.GetQAK(nullptr, status);
  api.GetQRYQ02XML(nullptr, sampleId, start, end);
  EXPECT_EQ(status + sampleId + start + end, "s");
  EXPECT_EQ(api.XML2HL7(std::string()), "");
}

// Every prefix of a built message, deep nesting and documents without root: no reader crashes
// and nothing is written outside the record.
TEST(XmlReaders, HostileTextIsReadWithoutHarm) {
  CHL7XML api;
  char sampleId[] = "S";
  const std::string response =
      Released(api, api.DSR_Q03msgXML(1, "OK", sampleId, Sample(2), "", ""));
  const std::string result = Released(api, api.ORU_R01SAMmsgXML(Sample(2), 1));
  std::vector<std::string> texts;
  // Steps of seven characters keep the number of texts down while the cuts still fall at varying
  // points of the message.
  for (std::size_t n = 0; n < response.size(); n += 7) texts.push_back(response.substr(0, n));
  for (std::size_t n = 0; n < result.size(); n += 7) texts.push_back(result.substr(0, n));
  std::string deep;
  // 5000 elements opened and never closed, to try how the readers cope with depth.
  for (int i = 0; i < 5000; ++i) deep += "<DSR_Q03>";
  texts.push_back(deep);
  // The last byte, 0xe0, begins a three-byte UTF-8 character whose other two bytes are missing.
  texts.push_back("<?xml version=\"1.0\"?><DSR_Q03><DSP><DSP.1>1</DSP.1><DSP.3><CE.1>\xe0");
  texts.push_back(std::string(1 << 20, 'x'));
  texts.push_back("<DSR_Q03><DSP><DSP.1>1</DSP.1><DSP.3><CE.1>" + std::string(1 << 20, 'v') +
                  "</CE.1></DSP.3></DSP></DSR_Q03>");
  for (std::string& text : texts) {
    // The 64 known bytes stand behind the record in the same struct, so a write that runs past its
    // end changes them and is seen at the end of the loop.
    struct Guarded {
      _HL7SamInfo sample;
      char after[64];
    } guarded;
    std::memset(guarded.after, 0x33, sizeof guarded.after);
    std::string a, b, c;
    int counter = 0;
    // The record is not initialised beforehand, so the limit on ItemCount holds only if the reader
    // sets the count itself, even for a text it refuses.
    api.GetDSRQ03XML(&text[0], guarded.sample);
    EXPECT_LE(guarded.sample.ItemCount, 50);
    api.GetORUR01XML(&text[0], guarded.sample);
    EXPECT_LE(guarded.sample.ItemCount, 50);
    api.GetQAK(&text[0], a);
    api.GetQRYQ02XML(&text[0], a, b, c);
    // The whole text serves as both name and value, up to a megabyte long, with no item open.
    api.ORUR01Parse(counter, text.c_str(), text.c_str(), guarded.sample);
    EXPECT_EQ(std::string(guarded.after, sizeof guarded.after), std::string(64, '\x33'));
  }
}

}  // namespace
