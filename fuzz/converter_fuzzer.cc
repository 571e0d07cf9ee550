// Fuzz target: HL72XML's conversion on received ER7 text, with the shipped dictionaries in the
// current directory (scripts/run-fuzz.sh runs the targets from a folder that holds them), the
// element echo left out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hl7/conversion.h"
#include "soundness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string er7(reinterpret_cast<const char*>(data), size);
  std::string xml = "left over";
  hl7::ConversionOptions options;
  options.echo = false;
  options.dictionaryDirectory = ".";
  const int result = hl7::convertER7(er7, xml, options);
  hl7xml::fuzz::Require(result == 0 || result == 1, "the conversion answered neither 0 nor 1");
  if (result == 1) {
    hl7xml::fuzz::Require(xml.empty(), "the conversion returned 1 with a document");
  } else {
    hl7xml::fuzz::CheckDocument(xml);
  }
  return 0;
}
