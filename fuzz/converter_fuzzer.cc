// Fuzz target: HL72XML on received ER7 text, with the shipped dictionary in the current
// directory (scripts/run-fuzz.sh runs the targets from a folder that holds it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "HL7XML.h"
#include "soundness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The converter echoes every element on standard output; libFuzzer reports on standard error.
  return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string er7(reinterpret_cast<const char*>(data), size);
  std::string xml = "left over";
  const int result = CHL7XML().HL72XML(er7, xml);
  hl7xml::fuzz::Require(result == 0 || result == 1, "HL72XML answered neither 0 nor 1");
  if (result == 1) {
    hl7xml::fuzz::Require(xml.empty(), "HL72XML returned 1 with a document");
  } else {
    hl7xml::fuzz::CheckDocument(xml);
  }
  return 0;
}
