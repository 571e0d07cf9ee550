// Fuzz target: HL72XML's conversion on received ER7 text with the shipped dictionaries of the
// current directory (scripts/run-fuzz.sh runs the targets from a folder that holds them). The
// dictionary is chosen for each message as HL72XML chooses it, but each file is loaded once:
// reading it afresh would take most of the time (the dictionary target covers the loader).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hl7/converter.h"
#include "hl7/dictionary_lookup.h"
#include "hl7/framing.h"
#include "hl7/output.h"
#include "hl7_message.h"
#include "soundness.h"

namespace {

using hl7xml::fuzz::Require;

// The converter of a dictionary file with HL72XML's settings, loaded on first use; null when the
// file does not load.
hl7::HL72XmlConverterImpl* ConverterFor(const std::string& file) {
  static std::map<std::string, std::unique_ptr<hl7::HL72XmlConverterImpl>> converters;
  auto& converter = converters[file];
  if (!converter) {
    converter = std::make_unique<hl7::HL72XmlConverterImpl>();
    converter->setEcho(false);
    const bool loaded = converter->initialize(
        file, {{"ORU", "R01"}}, {{"strict-mode", "false"}, {"hl7-namespace", "true"}});
    Require(loaded, "a shipped dictionary that does not load");
  }
  return converter.get();
}

// A header the message model takes, its delimiters printable: the document holds MSH.1 and
// MSH.2 as the header writes them.
void CheckHeader(const std::string& message, const std::string& xml) {
  const std::optional<hl7::Message> parsed = hl7::Message::parse(message);
  if (!parsed) return;
  const std::string delimiters = parsed->delimiters();
  for (const char c : delimiters) {
    if (c <= ' ' || c > '~') return;
  }
  const std::string fields = "<MSH.1>" + hl7::escapeElementText(delimiters.substr(0, 1)) +
                             "</MSH.1><MSH.2>" + hl7::escapeElementText(delimiters.substr(1)) +
                             "</MSH.2>";
  Require(xml.find(fields) != std::string::npos, "MSH.1 or MSH.2 other than the header's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string er7(reinterpret_cast<const char*>(data), size);
  const hl7::DictionaryChoice choice =
      hl7::chooseDictionary(".", hl7::messageVersion(hl7::firstMessage(er7)));
  std::string xml;
  if (ConverterFor(choice.file)->convert(er7, xml)) {
    hl7xml::fuzz::CheckDocument(xml, true);
    CheckHeader(hl7::firstMessage(er7), xml);
  }
  return 0;
}
