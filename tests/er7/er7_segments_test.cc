// The bytes of every ER7 segment builder, values verbatim, record fields read within their width.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HL7XML.h"
#include "er7/er7_test_support.h"
#include "support/sample_fixture.h"

namespace {

using er7test::Bars;
using er7test::MaskTimestamps;
using hl7xml_test::FilledSample;
using hl7xml_test::Put;

struct LineRow {
  const char* trace;
  // The line is built when ExpectLines calls this, so a failure falls under the row's own trace.
  std::function<std::string(CHL7XML&)> build;
  std::string expected;
};

void ExpectLines(const std::vector<LineRow>& rows) {
  // One object serves all rows in turn, so anything that one build left behind in it would show in
  // the next row.
  CHL7XML api;
  for (const LineRow& row : rows) {
    SCOPED_TRACE(row.trace);
    EXPECT_EQ(MaskTimestamps(row.build(api)), row.expected);
  }
}

// The record's county code is the -33 in PID-12, and PID-6 and PID-9 to PID-11 stay empty. The
// last 18 bars close fields 13 to 30.
const std::string kFilledPid = "PID|1|EXT|INT|ALT|NAME||19800101|F||||-33|" + Bars(18) + "\r";
// OBR-4 is a fixed text and does not come from the record. The 28 bars after the phone number in
// OBR-17 close fields 18 to 45.
const std::string kFilledObr =
    "OBR|1|PLACER|FILLER|zavo^4726|R||20240101||||||CLIN||SRC|DOC|555|" + Bars(28) + "\r";
// NM, N and F in OBX-2, OBX-8 and OBX-11 are constants. OBX-14 and OBX-16 come from the sample,
// the other filled fields from the item, and the set ID is the item index plus 1.
const std::string kFilledObx =
    "OBX|1|NM|GLU|Glucose|5.5|mmol/L|3.9-6.1|N|||F||AC|20240101||OBS||\r";

TEST(SegmentBuilders, EveryLineByteForByte) {
  const _HL7SamInfo sample = FilledSample();
  char sampleId[] = "S-1";
  char text[] = "x y";
  char pointer[] = "7";
  // A line has one bar after its name and one after each field, also after the last: the OBR
  // without values is the name and 46 bars for 45 fields.
  ExpectLines({
      {"MSH", [](CHL7XML& a) { return a.MSHSegHL7("ACK", "R01", "12"); },
       "\x0bMSH|^~\\&|zavo|4726|||<TS>||ACK^R01|12|P|2.3.1||||0||ASCII|||\r"},
      {"MSH without trigger", [](CHL7XML& a) { return a.MSHSegHL7("ACK", "", ""); },
       "\x0bMSH|^~\\&|zavo|4726|||<TS>||ACK^||P|2.3.1||||0||ASCII|||\r"},
      {"PID", [&](CHL7XML& a) { return a.PIDSegHL7(sample, 1); }, kFilledPid},
      {"OBR of a sample", [&](CHL7XML& a) { return a.OBRSAMSegHL7(sample, 1); }, kFilledObr},
      {"OBR of a standard", [](CHL7XML& a) { return a.OBRSTDSegHL7(); }, "OBR" + Bars(46) + "\r"},
      {"OBR of a control", [](CHL7XML& a) { return a.OBRQCSegHL7(); }, "OBR" + Bars(46) + "\r"},
      {"OBX of item 0", [&](CHL7XML& a) { return a.OBXSegHL7(sample, 0); }, kFilledObx},
      {"OBX of item 1", [&](CHL7XML& a) { return a.OBXSegHL7(sample, 1); },
       "OBX|2|NM|UREA|Urea|7.1|mmol/L|2.5-7.5|N|||F|||20240101||OBS||\r"},
      {"MSA", [](CHL7XML& a) { return a.MSASegHL7("12", "AA", "Message accepted", 0); },
       "MSA|AA|12|Message accepted|||0|\r"},
      {"QRD", [&](CHL7XML& a) { return a.QRDSegHL7(42, sampleId); },
       "QRD|<TS>|R|D|42|||RD|S-1|OTH|||T|\r"},
      {"QRF", [](CHL7XML& a) { return a.QRFSegHL7("20240101", "20240102"); },
       "QRF|4726|20240101|20240102|||RCT|COR|ALL||\r"},
      {"ERR", [](CHL7XML& a) { return a.ERRSegHL7(); }, "ERR|0|\r"},
      {"QAK", [](CHL7XML& a) { return a.QAKSegHL7("OK"); }, "QAK|SR|OK|\r"},
      {"DSP of sample data", [&](CHL7XML& a) { return a.DSPSegHL7SAM(3, text); },
       "DSP|3||x y|||\r"},
      {"DSP of an item", [&](CHL7XML& a) { return a.DSPSegHL7Result(18, sample.Items[0]); },
       "DSP|18||GLU^Glucose^AC^5.5^mmol/L^3.9-6.1|||\r"},
      {"DSC", [&](CHL7XML& a) { return a.DSCSegHL7(pointer); }, "DSC|7|\r"},
  });
}

TEST(SegmentBuilders, EmptyRecordAndNegativeNumbers) {
  const _HL7SamInfo empty{};
  char noText[] = "";
  // Numbers are written even when they are 0 or negative, while an empty text leaves nothing
  // between its bars. PID and OBR use the set ID as given, but OBX adds 1 to its index, so item 0
  // of an empty record still has set ID 1. The row with the negative set ID compares just the
  // first 7 characters, up to the bar after PID-1.
  ExpectLines({
      {"PID of an empty record", [&](CHL7XML& a) { return a.PIDSegHL7(empty, 1); },
       "PID|1|" + Bars(5) + "0|" + Bars(4) + "0|" + Bars(18) + "\r"},
      {"OBR of an empty record", [&](CHL7XML& a) { return a.OBRSAMSegHL7(empty, 0); },
       "OBR|0|||zavo^4726|" + Bars(41) + "\r"},
      {"OBX of an empty record", [&](CHL7XML& a) { return a.OBXSegHL7(empty, 0); },
       "OBX|1|NM||||||N|||F|||||||\r"},
      {"negative set ID", [&](CHL7XML& a) { return a.PIDSegHL7(empty, -4).substr(0, 7); },
       "PID|-4|"},
      {"negative query ID", [&](CHL7XML& a) { return a.QRDSegHL7(-9, noText); },
       "QRD|<TS>|R|D|-9|||RD||OTH|||T|\r"},
      {"negative error", [](CHL7XML& a) { return a.MSASegHL7("", "AE", "", -207); },
       "MSA|AE|||||-207|\r"},
      {"empty texts", [&](CHL7XML& a) { return a.DSPSegHL7SAM(0, noText); }, "DSP|0|||||\r"},
  });
}

TEST(SegmentBuilders, ItemLineCarriesItemsFromLineFifteen) {
  const _HL7ItemInfo empty{};
  const _HL7ItemInfo glucose = FilledSample().Items[0];
  ExpectLines({
      {"line 14 stays empty", [&](CHL7XML& a) { return a.DSPSegHL7Result(14, glucose); },
       "DSP|14|||||\r"},
      {"line 1 stays empty", [&](CHL7XML& a) { return a.DSPSegHL7Result(1, glucose); },
       "DSP|1|||||\r"},
      {"line 15 carries the item", [&](CHL7XML& a) { return a.DSPSegHL7Result(15, glucose); },
       "DSP|15||GLU^Glucose^AC^5.5^mmol/L^3.9-6.1|||\r"},
      {"an empty item is five carets", [&](CHL7XML& a) { return a.DSPSegHL7Result(15, empty); },
       "DSP|15||^^^^^|||\r"},
  });
}

// An index outside Items reads nothing of the record's items; OBX-1 still counts from it.
TEST(SegmentBuilders, ObservationOutsideItemsHasEmptyItemFields) {
  _HL7SamInfo sample = FilledSample();
  // Every entry is filled, so an index that was clamped or wrapped into the array would put one of
  // these letters into the item fields.
  for (_HL7ItemInfo& item : sample.Items) hl7xml_test::PutItem(item, "C", "N", "A", "V", "U", "R");
  // The set ID is the index plus 1 without int overflow: INT_MAX gives 2147483648, which does not
  // fit in a 32-bit int. The sample's own fields, OBX-14 and OBX-16, are still filled for such an
  // index.
  struct Row {
    int index;
    const char* setId;
  } rows[] = {
      {50, "51"}, {-1, "0"}, {1000, "1001"}, {INT_MAX, "2147483648"}, {INT_MIN, "-2147483647"}};
  CHL7XML api;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(api.OBXSegHL7(sample, row.index),
              std::string("OBX|") + row.setId + "|NM||||||N|||F|||20240101||OBS||\r");
  }
  // Index 49 is the last valid one and shows that the bound does not cut off the final item.
  EXPECT_EQ(api.OBXSegHL7(sample, 49), "OBX|50|NM|C|N|V|U|R|N|||F||A|20240101||OBS||\r");
}

// Values that hold placeholder text land in their own field, unchanged.
TEST(SegmentBuilders, ValuesLandVerbatim) {
  _HL7SamInfo sample = FilledSample();
  // OBR-13 is filled with the name of a later field. If the builder replaced placeholders one
  // after another in the whole line, the phone number meant for OBR-17 would end up inside this
  // text. The bar in the value is kept as well, so the expected line has one bar more than usual.
  Put(sample.ClinicalInfo, "see OBR.17|");
  Put(sample.PatientName, "PID.7");
  // This holds the name of a field already filled and the bare segment prefix, which a clean-up of
  // leftover placeholders could cut out of the value.
  Put(sample.Items[0].ItemName, "OBX.3 OBX.");
  Put(sample.ResponsibleObserver, "OBX.16|");
  // The value equals the name of the very field it fills and must still be written rather than
  // removed as unfilled.
  char pointer[] = "DSC.1";
  ExpectLines({
      {"later placeholder in OBR-13", [&](CHL7XML& a) { return a.OBRSAMSegHL7(sample, 1); },
       "OBR|1|PLACER|FILLER|zavo^4726|R||20240101||||||see OBR.17|||SRC|DOC|555|" + Bars(28) +
           "\r"},
      {"own name and dot in PID-5", [&](CHL7XML& a) { return a.PIDSegHL7(sample, 1); },
       "PID|1|EXT|INT|ALT|PID.7||19800101|F||||-33|" + Bars(18) + "\r"},
      {"own names in OBX", [&](CHL7XML& a) { return a.OBXSegHL7(sample, 0); },
       "OBX|1|NM|GLU|OBX.3 OBX.|5.5|mmol/L|3.9-6.1|N|||F||AC|20240101||OBX.16|||\r"},
      {"own name in DSC-1", [&](CHL7XML& a) { return a.DSCSegHL7(pointer); }, "DSC|DSC.1|\r"},
      {"placeholder as control ID", [](CHL7XML& a) { return a.MSHSegHL7("A", "B", "MSH.11|"); },
       "\x0bMSH|^~\\&|zavo|4726|||<TS>||A^B|MSH.11||P|2.3.1||||0||ASCII|||\r"},
  });
}

// Ordinary values give exactly the line that filling the prototype gives.
TEST(SegmentBuilders, OrdinaryValuesGiveThePrototypeBytes) {
  CHL7XML api;
  const _HL7SamInfo sample = FilledSample();
  // Rebuilds a line by text replacement: take the segment's prototype, put each value in place of
  // its field name, then remove the names that are left. The removal must come last, since it
  // would take away the names that the replacements look for.
  auto byPrototype = [&](const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string text = api.GetSegProtoType(name);
    for (const auto& field : fields) api.ReplaceHL7ProtoType(field.first, field.second, text);
    api.RemoveHL7ProtoType(name, text);
    return text;
  };
  // The sample's values contain no field names, which is what lets both ways agree. Fields not
  // listed, such as PID.6, are emptied by the final removal.
  EXPECT_EQ(api.PIDSegHL7(sample, 1), byPrototype("PID", {{"PID.1", "1"},
                                                          {"PID.2", "EXT"},
                                                          {"PID.3", "INT"},
                                                          {"PID.4", "ALT"},
                                                          {"PID.5", "NAME"},
                                                          {"PID.7", "19800101"},
                                                          {"PID.8", "F"},
                                                          {"PID.12", "-33"}}));
  EXPECT_EQ(api.OBRSAMSegHL7(sample, 1), byPrototype("OBR", {{"OBR.1", "1"},
                                                             {"OBR.2", "PLACER"},
                                                             {"OBR.3", "FILLER"},
                                                             {"OBR.4", "zavo^4726"},
                                                             {"OBR.5", "R"},
                                                             {"OBR.7", "20240101"},
                                                             {"OBR.13", "CLIN"},
                                                             {"OBR.15", "SRC"},
                                                             {"OBR.16", "DOC"},
                                                             {"OBR.17", "555"}}));
  // The constants NM, N and F are listed too, because here they have to be put into the prototype
  // like any other value.
  EXPECT_EQ(api.OBXSegHL7(sample, 0), byPrototype("OBX", {{"OBX.1", "1"},
                                                          {"OBX.2", "NM"},
                                                          {"OBX.3", "GLU"},
                                                          {"OBX.4", "Glucose"},
                                                          {"OBX.5", "5.5"},
                                                          {"OBX.6", "mmol/L"},
                                                          {"OBX.7", "3.9-6.1"},
                                                          {"OBX.8", "N"},
                                                          {"OBX.11", "F"},
                                                          {"OBX.13", "AC"},
                                                          {"OBX.14", "20240101"},
                                                          {"OBX.16", "OBS"}}));
  // With no values at all, the prototype comes down to its name and bars.
  EXPECT_EQ(api.OBRSTDSegHL7(), byPrototype("OBR", {}));
}

// A text field that fills its width without a NUL is taken whole and never read beyond.
TEST(SegmentBuilders, TextWithoutNulEndsAtItsWidth) {
  // The record gets a heap block of its own, so a memory checker can notice a read that runs past
  // its end.
  auto sample = std::make_unique<_HL7SamInfo>(FilledSample());
  std::memset(sample->FillerOrderNo, 'F', sizeof sample->FillerOrderNo);
  std::memset(sample->Priority, 'P', sizeof sample->Priority);  // the record's last bytes
  std::memset(sample->ObservationTime, 'T', sizeof sample->ObservationTime);
  std::memset(sample->Items[0].ItemCode, 'C', sizeof sample->Items[0].ItemCode);
  std::memset(sample->Items[0].ReferenceRange, 'R', sizeof sample->Items[0].ReferenceRange);
  // The expected lengths are written as numbers, so a changed field width in the record fails
  // here. All 31 bytes of the filler order number count as text, although storing into that field
  // keeps 30 and a NUL.
  const std::string f(31, 'F'), p(20, 'P'), t(20, 'T'), c(20, 'C'), r(24, 'R');
  CHL7XML api;
  // A bar straight after each run of letters shows that the read stopped at the field's width and
  // took nothing from the next field.
  EXPECT_EQ(api.OBRSAMSegHL7(*sample, 1), "OBR|1|PLACER|" + f + "|zavo^4726|" + p + "||" + t +
                                              "||||||CLIN||SRC|DOC|555|" + Bars(28) + "\r");
  EXPECT_EQ(api.OBXSegHL7(*sample, 0),
            "OBX|1|NM|" + c + "|Glucose|5.5|mmol/L|" + r + "|N|||F||AC|" + t + "||OBS||\r");
  EXPECT_EQ(api.DSPSegHL7Result(18, sample->Items[0]),
            "DSP|18||" + c + "^Glucose^AC^5.5^mmol/L^" + r + "|||\r");
}

// A null text argument is taken as the empty text.
TEST(SegmentBuilders, NullTextsGiveEmptyFields) {
  // The constants around a null text stay in place: QRF still has its 4726, RCT, COR and ALL, and
  // only the two dates are empty.
  ExpectLines({
      {"MSH", [](CHL7XML& a) { return a.MSHSegHL7("ACK", "R01", nullptr); },
       "\x0bMSH|^~\\&|zavo|4726|||<TS>||ACK^R01||P|2.3.1||||0||ASCII|||\r"},
      {"MSA", [](CHL7XML& a) { return a.MSASegHL7(nullptr, nullptr, nullptr, 0); },
       "MSA||||||0|\r"},
      {"QRD", [](CHL7XML& a) { return a.QRDSegHL7(1, nullptr); },
       "QRD|<TS>|R|D|1|||RD||OTH|||T|\r"},
      {"QRF", [](CHL7XML& a) { return a.QRFSegHL7(nullptr, nullptr); },
       "QRF|4726|||||RCT|COR|ALL||\r"},
      {"QAK", [](CHL7XML& a) { return a.QAKSegHL7(nullptr); }, "QAK|SR||\r"},
      {"DSP", [](CHL7XML& a) { return a.DSPSegHL7SAM(2, nullptr); }, "DSP|2|||||\r"},
      {"DSC", [](CHL7XML& a) { return a.DSCSegHL7(nullptr); }, "DSC||\r"},
  });
}

// The text always has the same length and runs from year to second, so comparing two of these as
// strings puts them in order of time.
std::string LocalNow() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", std::localtime(&now));
  return text;
}

TEST(SegmentBuilders, TimestampsAreTheLocalClock) {
  CHL7XML api;
  // One reading before both builds and one after them enclose the stamps, so the test needs no
  // fixed clock and does not depend on how long the builds take.
  const std::string before = LocalNow();
  const std::string msh = api.MSHSegHL7("ACK", "R01", "1");
  const std::string qrd = api.QRDSegHL7(1, nullptr);
  const std::string after = LocalNow();
  // The stamp is MSH-7, behind 22 characters: 0x0B, the segment name, the delimiters, the two
  // constants and the bars of the empty fields. It is 14 digits long.
  const std::string mshStamp = msh.substr(std::string("\x0bMSH|^~\\&|zavo|4726|||").size(), 14);
  // In QRD the stamp is the first field, right after the 4 characters of the name and its bar.
  const std::string qrdStamp = qrd.substr(4, 14);
  for (const std::string& stamp : {mshStamp, qrdStamp}) {
    SCOPED_TRACE(stamp);
    // Equality is allowed at both ends because all four readings can fall within the same second.
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
  }
}

}  // namespace
