// An AE that names the first error: where, what, and coded as HL7 table 0357 codes it.
#include "validation_answer.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "escaping.h"
#include "hl7_message.h"

namespace hl7xml_cli {
namespace {

constexpr std::size_t kMaxTextMessage = 80;  // MSA-3's length in every version
constexpr int kInternalError = 207;

struct RuleCode {
  std::string_view rule;
  int code;
};

// The rules whose findings have a code of their own; field-length's depends on the version.
constexpr RuleCode kRuleCodes[] = {
    {"segment-required", 100}, {"segment-order", 100},   {"segment-repetition", 100},
    {"profile-segment", 100},  {"field-required", 101},  {"profile-required", 101},
    {"field-format", 102},     {"profile-pattern", 102}, {"field-table", 103},
    {"profile-allowed", 103},  {"profile-fixed", 103},
};

struct CodeText {
  int code;
  const char* text;
};

constexpr CodeText kCodeTexts[] = {
    {100, "Segment sequence error"}, {101, "Required field missing"},
    {102, "Data type error"},        {103, "Table value not found"},
    {104, "Value too long"},         {kInternalError, "Application internal error"},
};

const char* TextOf(int code) {
  for (const CodeText& entry : kCodeTexts) {
    if (entry.code == code) return entry.text;
  }
  return "";
}

// Whether "2.5.1" is v2.minor or later.
bool AtLeast(const std::string& version, int minor) {
  int major = 0, own = 0;
  if (std::sscanf(version.c_str(), "%d.%d", &major, &own) != 2) return false;
  return major > 2 || (major == 2 && own >= minor);
}

std::string Number(int value) { return std::to_string(value); }

// The coded error with its parts joined by separator (a component or subcomponent one).
std::string CodedError(int code, char separator) {
  return Number(code) + separator + TextOf(code) + separator + "HL70357";
}

// Segment, occurrence and field of a finding's path; nothing for the message as a whole.
std::optional<hl7::Path> PathOf(const hl7::Finding& finding) {
  if (finding.path.empty()) return std::nullopt;
  return hl7::Path::parse(finding.path);
}

// ERL: a part beyond the field only when the path names one, the repetition 1 when unnamed.
std::string ErrorLocation(const hl7::Path& path) {
  std::string location = path.segment + '^' + Number(path.occurrence > 0 ? path.occurrence : 1);
  if (path.field == 0) return location;
  location += '^' + Number(path.field);
  if (path.repetition == 0 && path.component == 0) return location;
  location += '^' + Number(path.repetition > 0 ? path.repetition : 1);
  if (path.component == 0) return location;
  location += '^' + Number(path.component);
  if (path.subcomponent > 0) location += '^' + Number(path.subcomponent);
  return location;
}

// ELD (and v2.1's ERR-1): segment^occurrence^field^code.
std::string ErrorCodeAndLocation(const std::optional<hl7::Path>& path, const std::string& code) {
  if (!path) return "^^^" + code;
  return path->segment + '^' + Number(path->occurrence > 0 ? path->occurrence : 1) + '^' +
         (path->field > 0 ? Number(path->field) : std::string()) + '^' + code;
}

// At most max bytes of text, not ending inside a UTF-8 character.
std::string Cut(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

Json ReportJson(const hl7::ValidationReport& report) {
  Json findings = Json::array();
  for (const hl7::Finding& finding : report.findings) {
    findings.push_back({{"severity", hl7::severityName(finding.severity)},
                        {"path", finding.path},
                        {"rule", finding.rule},
                        {"value", finding.value},
                        {"expected", finding.expected},
                        {"text", finding.text},
                        {"profile", finding.fromProfile}});
  }
  return {{"version", report.version},
          {"structure", report.structure},
          {"errors", report.errors()},
          {"warnings", report.count(hl7::Severity::warning)},
          {"information", report.count(hl7::Severity::information)},
          {"findings", std::move(findings)}};
}

const hl7::Finding* FirstError(const hl7::ValidationReport& report) {
  for (const hl7::Finding& finding : report.findings) {
    if (finding.severity == hl7::Severity::error) return &finding;
  }
  return nullptr;
}

int ErrorCode(const hl7::Finding& finding, const std::string& version) {
  if (finding.rule == "field-length" || finding.rule == "profile-length") {
    return AtLeast(version, 7) ? 104 : 102;
  }
  for (const RuleCode& entry : kRuleCodes) {
    if (entry.rule == finding.rule) return entry.code;
  }
  return kInternalError;
}

std::string ErrorText(const hl7::Finding& finding) {
  const std::string text = finding.path.empty() ? finding.text : finding.path + ": " + finding.text;
  return EscapeHl7(Cut(text, kMaxTextMessage));
}

std::string ErrorSegment(const hl7::Finding& finding, const std::string& version) {
  const int code = ErrorCode(finding, version);
  const std::optional<hl7::Path> path = PathOf(finding);
  if (AtLeast(version, 5)) {
    return "ERR||" + (path ? ErrorLocation(*path) : std::string()) + '|' + CodedError(code, '^') +
           "|E";
  }
  const std::string coded = AtLeast(version, 2) ? CodedError(code, '&') : Number(code);
  return "ERR|" + ErrorCodeAndLocation(path, coded);
}

std::string WithErrorSegment(const std::string& framedAck, const hl7::Finding& finding,
                             const std::string& version) {
  std::optional<hl7::Message> ack = hl7::Message::parse(framedAck);
  if (!ack) return framedAck;
  if (!version.empty()) ack->setRaw("MSH-12", EscapeHl7(version));
  std::string text = ack->encode();  // once set, every segment ends in CR
  if (text.empty() || text.back() != '\r') text += '\r';
  return hl7::framed(text + ErrorSegment(finding, version) + '\r');
}

}  // namespace hl7xml_cli
