// The conversion entry point and CHL7XML::HL72XML: the library's fixed settings, the dictionary
// found by the lookup order, and a fresh converter for every call.
#include <filesystem>

#include "core/text.h"
#include "hl7/converter.h"
#include "hl7/dictionary_lookup.h"
#include "hl7/framing.h"
#include "hl7_convert.h"

namespace hl7 {

namespace {

const StringMap kAliases = {{"ORU", "R01"}};
const StringMap kOptions = {{"strict-mode", "false"}, {"hl7-namespace", "true"}};

// Why no dictionary loaded: the places looked in when none holds one, else the file that failed.
std::string noDictionaryWarning(const ConversionOptions& options, const std::string& file) {
  std::error_code error;
  if (options.dictionaryDirectory.empty() && !std::filesystem::exists(file, error)) {
    return std::string("no dictionary: no ") + kDictionaryFileName + " in " + dictionaryPlaces() +
           "; nothing converted";
  }
  return file + ": no dictionary, nothing converted";
}

// dictionaryFor of the message that firstMessage has cut.
DictionaryChoice dictionaryForMessage(const std::string& message,
                                      const std::string& dictionaryDirectory) {
  try {
    const std::filesystem::path directory = dictionaryDirectory.empty()
                                                ? findDictionaryDirectory()
                                                : std::filesystem::path(dictionaryDirectory);
    return chooseDictionary(directory, messageVersion(message));
  } catch (...) {
    return DictionaryChoice();  // out of memory: no file
  }
}

}  // namespace

DictionaryChoice dictionaryFor(const std::string& er7, const std::string& dictionaryDirectory) {
  try {
    return dictionaryForMessage(firstMessage(er7), dictionaryDirectory);
  } catch (...) {
    return DictionaryChoice();  // out of memory: no file
  }
}

std::string dictionaryPlacesLookedIn() {
  try {
    return dictionaryPlaces();
  } catch (...) {
    return std::string();
  }
}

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
    const std::string message = firstMessage(er7);  // cut once, for the version and to convert
    const DictionaryChoice dictionary = dictionaryForMessage(message, options.dictionaryDirectory);
    HL72XmlConverterImpl converter;
    converter.setEcho(options.echo);
    converter.setReport(report, dictionary.version);
    if (!converter.initialize(dictionary.file, kAliases, kOptions)) {
      if (report != nullptr) {
        ++report->segments;
        report->warnings.push_back(noDictionaryWarning(options, dictionary.file));
      }
      return 1;
    }
    if (converter.convertMessage(message, xml)) return 0;
    if (report != nullptr && report->complete()) {
      ++report->segments;
      const std::string& fault = converter.headerFault();
      report->warnings.push_back("the message header was refused" +
                                 (fault.empty() ? std::string() : " (" + fault + ")") +
                                 ", nothing converted");
    }
    return 1;
  } catch (...) {
    xml.clear();
    return 1;
  }
}

}  // namespace hl7

// 0 only for a document that holds the whole message; a partial one stays in xml.
// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature
int CHL7XML::HL72XML(std::string er7, std::string& xml) {
  hl7::ConversionReport report;
  hl7::ConversionOptions options;
  options.report = &report;
  const int result = hl7::convertER7(er7, xml, options);
  return result == 0 && report.complete() ? 0 : 1;
}
