// Segment lines assembled from field values.
#include "er7/segment_line.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace hl7xml {
namespace {

std::string Bars(int n) { return std::string(n, '|'); }

// PID has 30 fields and so 31 bars, counting the one after the name. An unknown name, lowercase
// pid included, gives an empty text without even the CR.
TEST(SegmentLine, EmptyLineHasEveryFieldOfItsSegment) {
  EXPECT_EQ(SegmentLine("PID").Text(), "PID" + Bars(31) + "\r");
  EXPECT_EQ(SegmentLine("OBR").Text(), "OBR" + Bars(46) + "\r");
  EXPECT_EQ(SegmentLine("ZZZ").Text(), "");
  EXPECT_EQ(SegmentLine("pid").Text(), "");
}

TEST(SegmentLine, HeaderDropsMsh1OnceFilled) {
  SegmentLine msh("MSH");
  EXPECT_EQ(msh.Text(), "\x0bMSH" + Bars(21) + "\r");
  // Filling field 1 drops its bar and ignores the value: 21 bars become 20, one before field 2 and
  // 19 after it.
  msh.FillBorrowed(1, "ignored");
  msh.FillBorrowed(2, "^~\\&");
  EXPECT_EQ(msh.Text(), "\x0bMSH|^~\\&" + Bars(19) + "\r");
}

// OBR.17 inside the value of field 13 stays plain text, unlike with ReplaceHL7ProtoType. Fields 0
// and 46 lie outside 1 to 45 and change nothing. The bars around the values add up to 13 + 4 + 29
// = 46.
TEST(SegmentLine, ValuesLandVerbatimFirstWins) {
  SegmentLine obr("OBR");
  obr.FillBorrowed(13, "see OBR.17|");
  obr.FillBorrowed(17, "555");
  obr.FillBorrowed(17, "666");
  obr.FillBorrowed(0, "x");
  obr.FillBorrowed(46, "x");
  EXPECT_EQ(obr.Text(), "OBR" + Bars(13) + "see OBR.17|" + Bars(4) + "555" + Bars(29) + "\r");
}

TEST(SegmentLine, PlaceholdersNameTheirField) {
  struct Row {
    const char* placeholder;
    bool fills;
  } rows[] = {{"PID.3", true},  {"PID.30", true},   {"PID.31", false}, {"PID.03", false},
              {"PID.", false},  {"ID.3", false},    {"OBR.3", false},  {"PID.3a", false},
              {"PID.0", false}, {"PID.1000", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.placeholder);
    SegmentLine pid("PID");
    std::string segment;
    int field = 0;
    // The segment is compared too, so that OBR.3 cannot fill field 3 of the PID line.
    if (SplitFieldName(row.placeholder, segment, field) && segment == "PID") {
      pid.FillBorrowed(field, "V");
    }
    EXPECT_EQ(pid.Text().find('V') != std::string::npos, row.fills);
  }
}

}  // namespace
}  // namespace hl7xml
