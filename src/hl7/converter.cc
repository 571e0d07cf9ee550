// The converter facade: a scanner, a string sink and an Analyzer wired together per message.
#include "hl7/converter.h"

#include <algorithm>

#include "hl7/analyzer.h"
#include "hl7/dictionary_cache.h"
#include "hl7/framing.h"
#include "hl7/output.h"
#include "hl7/scanner.h"

namespace hl7 {

namespace {

// A document takes about four bytes per byte of its message, the echo about two and a half:
// room for them is taken at once (up to a bound), so that neither grows through copies of itself.
constexpr std::size_t kDocumentBytesPerMessageByte = 5;
constexpr std::size_t kEchoBytesPerMessageByte = 3;
constexpr std::size_t kMaxRoomTakenAtOnce = std::size_t{1} << 20;

std::size_t expectedSize(std::size_t bytesPerMessageByte, const std::string& er7) {
  return std::min(bytesPerMessageByte * er7.size(), kMaxRoomTakenAtOnce);
}

bool optionEnabled(const StringMap& options, const std::string& key) {
  const auto option = options.find(key);
  return option != options.end() && option->second == "true";
}

}  // namespace

HL72XmlConverterImpl::HL72XmlConverterImpl() : traceStream_(nullptr) {}

bool HL72XmlConverterImpl::initialize(const std::string& dictionaryFile, const StringMap& aliases,
                                      const StringMap& options) {
  if (dictionaryFile.empty()) return false;
  dictionary_ = loadedDictionary(dictionaryFile);
  return dictionary_->loaded() && configure(aliases, options);
}

bool HL72XmlConverterImpl::initialize(std::istream& dictionary, const StringMap& aliases,
                                      const StringMap& options) {
  auto loaded = std::make_shared<HL7Dictionary>();
  const bool succeeded = loaded->load(dictionary);
  dictionary_ = loaded;
  return succeeded && configure(aliases, options);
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
  return initialised_ && convertMessage(firstMessage(er7), xml);
}

bool HL72XmlConverterImpl::convertMessage(const std::string& er7, std::string& xml) {
  if (!initialised_) return false;
  HL7Scanner scanner;
  scanner.strict = strict_;
  scanner.messageTypeAliases = messageTypeAliases_;
  if (!scanner.setInput(er7)) return false;
  XmlStringOutput output(xml);
  output.open(expectedSize(kDocumentBytesPerMessageByte, er7));
  {
    // A conversion that stops early still hands over what it wrote.
    Analyzer analyzer(output.sink(), &scanner, dictionary_.get(), traceStream_, useNamespace_);
    analyzer.setEcho(echo_, expectedSize(kEchoBytesPerMessageByte, er7));
    analyzer.setReport(report_, version_);
    analyzer.run();
  }
  if (report_ != nullptr && scanner.controlBytes() > 0) {
    report_->controlBytes += scanner.controlBytes();
    report_->warnings.push_back(std::to_string(scanner.controlBytes()) +
                                " control byte(s) written as \\Xhh\\");
  }
  output.finish();
  return !xml.empty();
}

}  // namespace hl7
