// The text of a result buffer taken into a string and the buffer released.
#ifndef HL7XML_TESTS_SUPPORT_RELEASED_TEXT_H_
#define HL7XML_TESTS_SUPPORT_RELEASED_TEXT_H_

#include <gtest/gtest.h>

#include <string>

#include "HL7XML.h"

namespace hl7xml_test {

// The buffer's text; the buffer is released through api. No buffer fails the test and gives "".
inline std::string Released(CHL7XML& api, const char* buffer) {
  EXPECT_NE(buffer, nullptr);
  if (buffer == nullptr) return std::string();
  const std::string text = buffer;
  api.HL7XMLDelete(const_cast<char*>(buffer));
  return text;
}

}  // namespace hl7xml_test

#endif  // HL7XML_TESTS_SUPPORT_RELEASED_TEXT_H_
