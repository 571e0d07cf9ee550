// The conversion entry point and CHL7XML::HL72XML: the library's fixed settings, the dictionary
// found by the lookup order, and a fresh converter for every call.
#include "hl7/conversion.h"

#include "core/text.h"
#include "hl7/converter.h"
#include "hl7/dictionary_lookup.h"
#include "hl7/framing.h"

namespace hl7 {

namespace {

const StringMap kAliases = {{"ORU", "R01"}};
const StringMap kOptions = {{"strict-mode", "false"}, {"hl7-namespace", "true"}};

}  // namespace

int convertER7(const std::string& er7, std::string& xml, const ConversionOptions& options) {
  xml.clear();
  try {
    ConversionReport* const report = options.report;
    if (report != nullptr) *report = ConversionReport();
    if (er7.size() > hl7xml::kMaxReceivedSize) {
      if (report != nullptr) {
        ++report->segments;
        report->warnings.push_back("the text is larger than 16 MiB, nothing converted");
      }
      return 1;
    }
    // Looked up on every call; the dictionary cache reads the file again only when it changed.
    const std::filesystem::path directory =
        options.dictionaryDirectory.empty() ? findDictionaryDirectory()
                                            : std::filesystem::path(options.dictionaryDirectory);
    const std::string message = firstMessage(er7);
    const DictionaryChoice dictionary = chooseDictionary(directory, messageVersion(message));
    HL72XmlConverterImpl converter;
    converter.setEcho(options.echo);
    converter.setReport(report, dictionary.version);
    if (!converter.initialize(dictionary.file, kAliases, kOptions)) {
      if (report != nullptr) {
        ++report->segments;
        report->warnings.push_back(dictionary.file + ": no dictionary, nothing converted");
      }
      return 1;
    }
    if (converter.convertMessage(message, xml)) return 0;
    if (report != nullptr && report->complete()) {
      ++report->segments;
      report->warnings.push_back("the message header was refused, nothing converted");
    }
    return 1;
  } catch (...) {
    xml.clear();
    return 1;
  }
}

}  // namespace hl7

int CHL7XML::HL72XML(std::string er7, std::string& xml) {
  return hl7::convertER7(er7, xml, hl7::ConversionOptions());
}
