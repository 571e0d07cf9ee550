// The converter facade: a dictionary, aliases and options, then ER7 messages converted to XML.
#ifndef HL7XML_HL7_CONVERTER_H_
#define HL7XML_HL7_CONVERTER_H_

#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "hl7/dictionary.h"
#include "hl7_convert.h"

namespace hl7 {

using StringMap = std::map<std::string, std::string>;

class HL72XmlConverter {
 public:
  virtual ~HL72XmlConverter() = default;
  virtual bool initialize(const std::string& dictionaryFile, const StringMap& aliases,
                          const StringMap& options) = 0;
  virtual bool initialize(std::istream& dictionary, const StringMap& aliases,
                          const StringMap& options) = 0;
  virtual bool convert(const std::string& er7, std::string& xml) = 0;
};

// Shares its dictionary: one loaded from a file comes from the process's cache of loaded
// dictionaries (see loadedDictionary). Options: "strict-mode" and "hl7-namespace", on when "true".
// A failed initialize leaves the new, unloaded dictionary attached. convert converts the first
// message of the text (see firstMessage), appends the document to xml and is true when xml then
// holds text; a message whose MSH-18 names an ISO 8859 set, or whose text is not UTF-8, gets a
// document that starts with an XML declaration naming that set (ISO-8859-1 when MSH-18 names
// none); false, xml untouched, before a successful initialize or when the header is refused.
// The trace is discarded.
class HL72XmlConverterImpl : public HL72XmlConverter {
 public:
  HL72XmlConverterImpl();

  bool initialize(const std::string& dictionaryFile, const StringMap& aliases,
                  const StringMap& options) override;
  bool initialize(std::istream& dictionary, const StringMap& aliases,
                  const StringMap& options) override;
  bool convert(const std::string& er7, std::string& xml) override;
  // convert of a text that firstMessage has already cut: the same, without a second cut.
  bool convertMessage(const std::string& message, std::string& xml);
  // Why the last message converted had its header refused, where the scanner names a reason;
  // empty otherwise.
  const std::string& headerFault() const { return headerFault_; }

  // The element echo on standard output, on unless turned off.
  void setEcho(bool on);
  // Later conversions add what they could not keep to report (not owned; null: nothing); version
  // names the dictionary's HL7 version in its warnings.
  void setReport(ConversionReport* report, const std::string& version);

 private:
  bool configure(const StringMap& aliases, const StringMap& options);

  std::shared_ptr<const HL7Dictionary> dictionary_;
  StringMap messageTypeAliases_;
  bool initialised_ = false;
  bool strict_ = false;
  bool useNamespace_ = false;
  bool echo_ = true;
  ConversionReport* report_ = nullptr;
  std::string version_;
  std::string headerFault_;
  std::ostream traceStream_;  // without a buffer: discards everything
};

}  // namespace hl7

#endif  // HL7XML_HL7_CONVERTER_H_
