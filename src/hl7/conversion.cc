// The conversion entry point and CHL7XML::HL72XML: the library's fixed settings, the dictionary
// found by the lookup order, and a fresh converter for every call.
#include "hl7/conversion.h"

#include "hl7/converter.h"
#include "hl7/dictionary_lookup.h"

namespace hl7 {

namespace {

const StringMap kAliases = {{"ORU", "R01"}};
const StringMap kOptions = {{"strict-mode", "false"}, {"hl7-namespace", "true"}};

}  // namespace

int convertER7(const std::string& er7, std::string& xml, const ConversionOptions& options) {
  xml.clear();
  try {
    if (options.report != nullptr) *options.report = ConversionReport();
    HL72XmlConverterImpl converter;
    converter.setEcho(options.echo);
    converter.setReport(options.report);
    // Read afresh on every call.
    const std::filesystem::path directory =
        options.dictionaryDirectory.empty() ? findDictionaryDirectory()
                                            : std::filesystem::path(options.dictionaryDirectory);
    const bool converted = converter.initialize(dictionaryFile(directory), kAliases, kOptions) &&
                           converter.convert(er7, xml);
    return converted ? 0 : 1;
  } catch (...) {
    xml.clear();
    return 1;
  }
}

}  // namespace hl7

int CHL7XML::HL72XML(std::string er7, std::string& xml) {
  return hl7::convertER7(er7, xml, hl7::ConversionOptions());
}
