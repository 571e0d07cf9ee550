// The converter facade and CHL7XML::HL72XML, which converts with the library's fixed settings.
#include "hl7/converter.h"

#include "HL7XML.h"
#include "hl7/analyzer.h"
#include "hl7/output.h"
#include "hl7/scanner.h"

namespace hl7 {

namespace {

bool optionEnabled(const StringMap& options, const std::string& key) {
  const auto option = options.find(key);
  return option != options.end() && option->second == "true";
}

}  // namespace

HL72XmlConverterImpl::HL72XmlConverterImpl() : traceStream_(nullptr) {}

bool HL72XmlConverterImpl::initialize(const std::string& dictionaryFile, const StringMap& aliases,
                                      const StringMap& options) {
  if (dictionaryFile.empty()) return false;
  dictionary_ = std::make_unique<HL7Dictionary>();
  return dictionary_->load(dictionaryFile) && configure(aliases, options);
}

bool HL72XmlConverterImpl::initialize(std::istream& dictionary, const StringMap& aliases,
                                      const StringMap& options) {
  dictionary_ = std::make_unique<HL7Dictionary>();
  return dictionary_->load(dictionary) && configure(aliases, options);
}

bool HL72XmlConverterImpl::configure(const StringMap& aliases, const StringMap& options) {
  messageTypeAliases_ = aliases;
  strict_ = optionEnabled(options, "strict-mode");
  useNamespace_ = optionEnabled(options, "hl7-namespace");
  initialised_ = true;
  return true;
}

bool HL72XmlConverterImpl::convert(const std::string& er7, std::string& xml) {
  if (!initialised_) return false;
  HL7Scanner scanner;
  scanner.strict = strict_;
  scanner.messageTypeAliases = messageTypeAliases_;
  if (!scanner.setInput(er7)) return false;
  XmlStringOutput output(xml);
  output.open();
  {
    // A conversion that stops early still hands over what it wrote.
    Analyzer analyzer(output.sink(), &scanner, dictionary_.get(), traceStream_, useNamespace_);
    analyzer.run();
  }
  output.finish();
  return !xml.empty();
}

}  // namespace hl7

int CHL7XML::HL72XML(std::string er7, std::string& xml) {
  xml.clear();
  try {
    hl7::HL72XmlConverterImpl converter;
    const hl7::StringMap aliases = {{"ORU", "R01"}};
    const hl7::StringMap options = {{"strict-mode", "false"}, {"hl7-namespace", "true"}};
    // Read afresh on every call, from the current directory.
    const bool converted =
        converter.initialize("hl7v2xml.dat", aliases, options) && converter.convert(er7, xml);
    return converted ? 0 : 1;
  } catch (...) {
    xml.clear();
    return 1;
  }
}
