// The shared record tables: bounded access, and the tables' agreement with the record.
#include "core/record_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace hl7xml {
namespace {

TEST(RecordMap, SampleLinesFollowTheRecordOrder) {
  _HL7SamInfo s{};
  std::strcpy(s.FillerOrderNo, "F1");
  std::strcpy(s.Priority, "R");
  s.BirthDate = -19800101;
  s.ItemCount = 2;
  EXPECT_EQ(FieldText(s, kSampleLines[0]), "F1");
  EXPECT_EQ(FieldText(s, kSampleLines[5]), "-19800101");
  EXPECT_EQ(FieldText(s, kSampleLines[15]), "R");
  EXPECT_EQ(FieldText(s, kSampleLines[kItemCountLine - 1]), "2");
  // Two table rows that name the same record field would share an offset and shrink the set, so
  // equal counts prove that each line has a field of its own.
  std::set<std::size_t> offsets;
  for (const FieldRef& f : kSampleLines) offsets.insert(f.offset);
  EXPECT_EQ(offsets.size(), static_cast<std::size_t>(kSampleLineCount));
}

TEST(RecordMap, StoreFieldCutsAndConverts) {
  _HL7SamInfo s{};
  std::memset(s.PlacerOrderNo, 'p', sizeof s.PlacerOrderNo);
  // FillerOrderNo has 31 bytes: of the 40 characters 30 are kept and the last byte holds the NUL.
  // PlacerOrderNo must still begin with 'p' afterwards.
  StoreField(s, kSampleLines[0], std::string(40, 'f'));
  EXPECT_EQ(std::string(s.FillerOrderNo), std::string(30, 'f'));
  EXPECT_EQ(s.PlacerOrderNo[0], 'p');
  StoreField(s, kSampleLines[6], "12abc");
  EXPECT_EQ(s.CountyCode, 12);
}

TEST(RecordMap, ItemFieldsAreInComponentOrder) {
  _HL7ItemInfo item{};
  const char* values[] = {"GLU", "Glucose", "A", "5.6", "mmol/L", "3.9-6.1"};
  // Values go in by table index and are read back by member name, so two swapped table rows fail
  // here.
  for (int k = 0; k < kItemFieldCount; ++k) StoreField(item, kItemFields[k].field, values[k]);
  EXPECT_STREQ(item.ItemCode, "GLU");
  EXPECT_STREQ(item.ItemName, "Glucose");
  EXPECT_STREQ(item.AccessChecks, "A");
  EXPECT_STREQ(item.ResultValue, "5.6");
  EXPECT_STREQ(item.Units, "mmol/L");
  EXPECT_STREQ(item.ReferenceRange, "3.9-6.1");
}

TEST(RecordMap, ItemCountAndIndexAreClamped) {
  _HL7SamInfo s{};
  s.ItemCount = 51;
  EXPECT_EQ(UsedItemCount(s), 50);
  s.ItemCount = -3;
  EXPECT_EQ(UsedItemCount(s), 0);
  // The last entry gets a code so that an index clamped to 49 would show up as LAST; 50 and -1
  // must give an empty item instead.
  std::strcpy(s.Items[49].ItemCode, "LAST");
  EXPECT_STREQ(ItemAt(s, 49).ItemCode, "LAST");
  EXPECT_STREQ(ItemAt(s, 50).ItemCode, "");
  EXPECT_STREQ(ItemAt(s, -1).ItemCode, "");
}

}  // namespace
}  // namespace hl7xml
