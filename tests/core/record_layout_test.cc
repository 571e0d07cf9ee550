// The records' layout as the host sees it: widths, order, and fields that do not overlap.
#include <gtest/gtest.h>

#include <cstring>

#include "HL7XML.h"

namespace {

// Widths include the terminating NUL, so FillerOrderNo with 31 bytes holds at most 30 characters.
// The records can stay uninitialised because sizeof does not evaluate its operand.
TEST(RecordLayout, TextFieldsHaveTheirWidths) {
  _HL7SamInfo s;
  EXPECT_EQ(sizeof s.FillerOrderNo, 31u);
  EXPECT_EQ(sizeof s.PlacerOrderNo, 31u);
  EXPECT_EQ(sizeof s.SpecimenSource, 21u);
  EXPECT_EQ(sizeof s.PatientName, 50u);
  EXPECT_EQ(sizeof s.Sex, 11u);
  EXPECT_EQ(sizeof s.PatientIdExternal, 50u);
  EXPECT_EQ(sizeof s.CallbackPhone, 50u);
  EXPECT_EQ(sizeof s.OrderingProvider, 30u);
  EXPECT_EQ(sizeof s.ResponsibleObserver, 30u);
  EXPECT_EQ(sizeof s.ClinicalInfo, 52u);
  EXPECT_EQ(sizeof s.ObservationTime, 20u);
  EXPECT_EQ(sizeof s.Priority, 20u);
  EXPECT_EQ(sizeof s.Items / sizeof s.Items[0], 50u);
  _HL7ItemInfo i;
  EXPECT_EQ(sizeof i.ItemCode, 20u);
  EXPECT_EQ(sizeof i.ItemName, 50u);
  EXPECT_EQ(sizeof i.AccessChecks, 10u);
  EXPECT_EQ(sizeof i.ResultValue, 13u);
  EXPECT_EQ(sizeof i.Units, 20u);
  EXPECT_EQ(sizeof i.ReferenceRange, 24u);
}

TEST(RecordLayout, LastItemLeavesTheFieldsAfterItUntouched) {
  _HL7SamInfo s{};
  std::strcpy(s.ObservationTime, "20240101");
  std::strcpy(s.Priority, "R");
  // Index 49 is the last of the 50 items; filling its whole size, padding included, would show up
  // in a text field that overlapped it.
  std::memset(&s.Items[49], 'x', sizeof s.Items[49]);
  EXPECT_STREQ(s.ObservationTime, "20240101");
  EXPECT_STREQ(s.Priority, "R");
}

TEST(RecordLayout, TextOfWidthMinusOneFitsWithItsNul) {
  _HL7SamInfo s{};
  // The neighbour is filled to its last byte without a NUL, so it serves as a marker and must not
  // be read as a string.
  std::memset(s.PlacerOrderNo, 'p', sizeof s.PlacerOrderNo);
  // 30 characters and the NUL take exactly the 31 bytes.
  std::strcpy(s.FillerOrderNo, std::string(30, 'f').c_str());
  EXPECT_EQ(std::string(s.FillerOrderNo), std::string(30, 'f'));
  EXPECT_EQ(s.PlacerOrderNo[0], 'p');
}

}  // namespace
