// What a strict XML parser (libxml2) reads of the built messages: every value as it was given,
// the "&" of a "&#x" in it included.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "support/released_text.h"
#include "support/sample_fixture.h"

namespace {

using hl7xml_test::Put;
using hl7xml_test::Released;

void CollectTexts(const xmlNode* node, std::vector<std::string>& texts) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (node->children != nullptr && node->children->type == XML_TEXT_NODE) {
      xmlChar* content = xmlNodeGetContent(node);
      texts.emplace_back(reinterpret_cast<const char*>(content));
      xmlFree(content);
    }
    CollectTexts(node->children, texts);
  }
}

// The texts of a framed message's elements as libxml2 reads them (8-bit text as ISO-8859-1);
// none when it refuses the document.
std::vector<std::string> StrictTexts(const std::string& framed) {
  const std::string document = framed.substr(1, framed.size() - 4);  // 0x0B, then CR 0x1C CR
  xmlDocPtr parsed = xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr,
                                   "ISO-8859-1", XML_PARSE_NONET | XML_PARSE_NOERROR);
  std::vector<std::string> texts;
  if (parsed == nullptr) return texts;
  CollectTexts(xmlDocGetRootElement(parsed), texts);
  xmlFreeDoc(parsed);
  return texts;
}

bool Holds(const std::vector<std::string>& texts, const std::string& value) {
  return std::find(texts.begin(), texts.end(), value) != texts.end();
}

TEST(XmlMessageBuilders, ValuesReadBackEqualByAStrictParser) {
  _HL7SamInfo sample = hl7xml_test::DelimiterFreeSample(1);
  Put(sample.PatientName, "A&#x41;B");
  Put(sample.ClinicalInfo, "&#x26;<&amp;>\"'");
  Put(sample.Items[0].ItemName, "x&#x4");
  char sampleId[] = "S&#x31;";
  CHL7XML api;
  const struct {
    const char* message;
    std::string framed;
    std::vector<std::string> values;
  } rows[] = {
      {"ORU^R01",
       Released(api, api.ORU_R01SAMmsgXML(sample, 1)),
       {"A&#x41;B", "&#x26;<&amp;>\"'", "x&#x4"}},
      {"DSR^Q03",
       Released(api, api.DSR_Q03msgXML(1, "OK", sampleId, sample, "&#x", "")),
       {"A&#x41;B", "&#x26;<&amp;>\"'", "x&#x4", "S&#x31;", "&#x"}},
      {"QRY^Q02",
       Released(api, api.QRY_Q02msgXML(1, sampleId, "&#x30;", "")),
       {"S&#x31;", "&#x30;"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const std::vector<std::string> texts = StrictTexts(row.framed);
    ASSERT_FALSE(texts.empty()) << row.framed;
    for (const std::string& value : row.values) EXPECT_TRUE(Holds(texts, value)) << value;
  }
}

}  // namespace
