// Helpers of the ER7 builder tests: bar runs and masked timestamps.
#ifndef HL7XML_TESTS_ER7_ER7_TEST_SUPPORT_H_
#define HL7XML_TESTS_ER7_ER7_TEST_SUPPORT_H_

#include <cctype>
#include <string>

namespace er7test {

inline std::string Bars(int n) { return std::string(n, '|'); }

// Every field of exactly 14 digits (MSH-7, QRD-1) becomes "<TS>".
inline std::string MaskTimestamps(std::string text) {
  const std::size_t kDigits = 14;
  for (std::size_t at = 0; at + kDigits + 1 < text.size(); ++at) {
    if (text[at] != '|' || text[at + kDigits + 1] != '|') continue;
    bool digits = true;
    for (std::size_t i = 1; i <= kDigits; ++i) {
      digits = digits && std::isdigit(static_cast<unsigned char>(text[at + i]));
    }
    if (digits) text.replace(at + 1, kDigits, "<TS>");
  }
  return text;
}

}  // namespace er7test

#endif  // HL7XML_TESTS_ER7_ER7_TEST_SUPPORT_H_
