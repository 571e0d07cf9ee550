// Member bodies that fail to allocate give the member's empty result instead of throwing.
#include "core/empty_on_failure.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace hl7xml {
namespace {

TEST(EmptyOnFailure, PassesTheResultThrough) {
  EXPECT_EQ(EmptyOnFailure<std::string>([] { return std::string("PID|\r"); }), "PID|\r");
  static const char kBuffer[] = "x";
  EXPECT_EQ(EmptyOnFailure<const char*>([] { return kBuffer; }), kBuffer);
}

TEST(EmptyOnFailure, FailedAllocationGivesEmptyLineOrNullBuffer) {
  auto lineBody = []() -> std::string { throw std::bad_alloc(); };
  auto bufferBody = []() -> const char* { throw std::length_error("too long"); };
  EXPECT_EQ(EmptyOnFailure<std::string>(lineBody), "");
  EXPECT_EQ(EmptyOnFailure<const char*>(bufferBody), nullptr);
}

}  // namespace
}  // namespace hl7xml
