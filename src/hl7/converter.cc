// The converter facade: a scanner, a string sink and an Analyzer wired together per message.
#include "hl7/converter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Whether text is UTF-8 as XML parsers take it: no overlong form, no surrogate, nothing beyond
// U+10FFFF. Eight ASCII bytes at a time, as most messages are.
bool isUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((bytes[i + k] & 0xc0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The ISO 8859 part that an MSH-18 of the form 8859/n names (1 to 16, there is no 12), or 0.
int iso8859Part(const std::string& characterSet) {
  if (characterSet.compare(0, 5, "8859/") != 0) return 0;
  const std::string digits = characterSet.substr(5);
  if (digits.empty() || digits.size() > 2 || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  const int part = std::stoi(digits);
  return part <= 16 && part != 12 ? part : 0;
}

std::string iso8859Declaration(int part) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-" + std::to_string(part) + "\"?>";
}

// The declaration a document needs to be read as the bytes it holds: the ISO 8859 set that MSH-18
// names, else ISO-8859-1 for text that is not UTF-8 (a parser takes any byte so); none for
// UTF-8 and ASCII, which parsers read without one.
std::string xmlDeclaration(const std::string& characterSet, const std::string& er7) {
  int part = iso8859Part(characterSet);
  if (part == 0 && !isUtf8(er7)) part = 1;
  return part == 0 ? std::string() : iso8859Declaration(part);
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
  headerFault_.clear();
  if (!initialised_) return false;
  HL7Scanner scanner;
  scanner.strict = strict_;
  scanner.messageTypeAliases = messageTypeAliases_;
  if (!scanner.setInput(er7)) {
    headerFault_ = scanner.headerFault();
    return false;
  }
  const std::size_t start = xml.size();
  const std::string declaration = xmlDeclaration(scanner.characterSet(), er7);
  XmlStringOutput output(xml);
  output.open(expectedSize(kDocumentBytesPerMessageByte, er7), declaration);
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
  // UTF-8 text whose hex escapes gave bytes that are not: read as Latin-1, as all such text.
  if (declaration.empty() && scanner.decodedEightBitBytes() && xml.size() > start &&
      !isUtf8(std::string_view(xml).substr(start))) {
    xml.insert(start, iso8859Declaration(1));
  }
  return !xml.empty();
}

}  // namespace hl7
