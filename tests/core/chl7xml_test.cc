// The exported class's special members and the members that do nothing.
#include <gtest/gtest.h>

#include <type_traits>

#include "HL7XML.h"

namespace {

// An empty, non-polymorphic class holds no data members and no virtual table pointer, so adding
// either one fails here.
TEST(Chl7xml, HasNoStateAndNoVirtualMembers) {
  EXPECT_TRUE(std::is_empty<CHL7XML>::value);
  EXPECT_FALSE(std::is_polymorphic<CHL7XML>::value);
}

TEST(Chl7xml, AssignmentReturnsTheLeftHandObject) {
  CHL7XML a, b;
  EXPECT_EQ(&(a = b), &a);
}

// The three members run first on a real buffer, then on null, so a body that starts to write or
// dereference its argument fails.
TEST(Chl7xml, ResultMembersLeaveTheirArgumentAlone) {
  CHL7XML api;
  char buffer[] = "unchanged";
  api.GetSamResult(buffer);
  api.GetQCResult(buffer);
  api.GetCalibResult(buffer);
  api.GetSamResult(nullptr);
  api.GetQCResult(nullptr);
  api.GetCalibResult(nullptr);
  EXPECT_STREQ(buffer, "unchanged");
}

TEST(Chl7xml, DeleteOfNullIsHarmless) {
  CHL7XML api;
  api.HL7XMLDelete(nullptr);
}

}  // namespace
