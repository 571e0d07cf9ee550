// hl7xml_validate: the C form of hl7::validate, the report as JSON text in a result buffer.
#include <new>
#include <string>

#include "core/result_buffer.h"
#include "hl7_validate.h"
#include "hl7xml_c.h"

namespace {

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Whether the report, when asked for, was handed over.
bool Hand(const std::string& json, char** report) {
  if (report != nullptr) *report = const_cast<char*>(hl7xml::NewResultBuffer(json));
  return report == nullptr || *report != nullptr;
}

}  // namespace

int hl7xml_validate(const char* text, size_t length, const char* profile, char** report) {
  if (report != nullptr) *report = nullptr;
  try {
    std::optional<hl7::Profile> parsed;
    if (profile != nullptr) {
      std::string error;
      parsed = hl7::Profile::parse(profile, &error);
      if (!parsed) {
        Hand("{\"profileError\":" + JsonText(error) + "}", report);
        return -1;
      }
    }
    const hl7::ValidationReport result =
        hl7::validate(std::string_view(text != nullptr ? text : "", text != nullptr ? length : 0),
                      parsed ? &*parsed : nullptr);
    if (!Hand(result.toJson(), report)) return -1;  // out of memory: no report
    return static_cast<int>(result.errors());
  } catch (...) {
    return -1;  // out of memory: no report
  }
}
