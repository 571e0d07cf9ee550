// The converter facade: a scanner, a string sink and an Analyzer wired together per message.
#include "hl7/converter.h"

#include "hl7/analyzer.h"
#include "hl7/framing.h"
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

void HL72XmlConverterImpl::setEcho(bool on) { echo_ = on; }

void HL72XmlConverterImpl::setReport(ConversionReport* report, const std::string& version) {
  report_ = report;
  version_ = version;
}

bool HL72XmlConverterImpl::convert(const std::string& er7, std::string& xml) {
  if (!initialised_) return false;
  HL7Scanner scanner;
  scanner.strict = strict_;
  scanner.messageTypeAliases = messageTypeAliases_;
  if (!scanner.setInput(firstMessage(er7))) return false;
  XmlStringOutput output(xml);
  output.open();
  {
    // A conversion that stops early still hands over what it wrote.
    Analyzer analyzer(output.sink(), &scanner, dictionary_.get(), traceStream_, useNamespace_);
    analyzer.setEcho(echo_);
    analyzer.setReport(report_, version_);
    analyzer.run();
  }
  output.finish();
  return !xml.empty();
}

}  // namespace hl7
