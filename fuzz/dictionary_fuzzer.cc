// Fuzz target: the dictionary loader on a fuzzed dictionary, then one conversion with it. The
// input is the dictionary text, a NUL, and the ER7 message (a fixed ORU^R01 without the NUL).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "hl7/converter.h"
#include "soundness.h"

namespace {

constexpr std::string_view kDefaultMessage =
    "MSH|^~\\&|A|B|C|D|20240101||ORU^R01|1|P|2.3.1\rPID|1||P1||Doe^Jane\rOBR|1|O1\r"
    "OBX|1|NM|GLU^Glucose||5.6|mmol/L|3.9-6.1|N|||F\r";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  std::istringstream dictionary{std::string(input.substr(0, nul))};
  const std::string er7(nul == std::string_view::npos ? kDefaultMessage : input.substr(nul + 1));
  // The settings of HL72XML.
  hl7::HL72XmlConverterImpl converter;
  const hl7::StringMap aliases = {{"ORU", "R01"}};
  const hl7::StringMap options = {{"strict-mode", "false"}, {"hl7-namespace", "true"}};
  if (!converter.initialize(dictionary, aliases, options)) return 0;
  std::string xml;
  if (converter.convert(er7, xml)) hl7xml::fuzz::CheckDocument(xml, true);
  return 0;
}
