// Findings in message order, and a report as JSON.
#include "hl7/validation_findings.h"

#include <algorithm>
#include <cstdio>

namespace hl7 {

namespace {

// Collects what validation finds about a message and turns a finished report into JSON.
// Findings::add stores each finding beside its place, and inOrder, called after the last add,
// sorts by this comparison and moves the findings out. Segment decides first, then field, then
// repetition, so {2, 0, 0} comes before {2, 3, 1}, and of two equal places neither is before the
// other. ValidationReport::toJson builds its text through two append helpers that share one output
// string.
bool before(const Place& a, const Place& b) {
  if (a.segment != b.segment) return a.segment < b.segment;
  if (a.field != b.field) return a.field < b.field;
  return a.repetition < b.repetition;
}

void appendJsonText(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters, so they are compared unsigned and copied as they are.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

// comma is false for the first member of an object. name is written unescaped, so it must hold
// nothing that needs escaping.
void appendMember(std::string& out, const char* name, const std::string& value, bool comma = true) {
  if (comma) out += ',';
  out += '"';
  out += name;
  out += "\":";
  appendJsonText(out, value);
}

}  // namespace

void Findings::add(const Place& place, Finding finding) {
  if (entries_.empty()) entries_.reserve(32);
  entries_.push_back(Entry{place, entries_.size(), std::move(finding)});
}

std::vector<Finding> Findings::inOrder() {
  const auto inPlaceOrder = [](const Entry& a, const Entry& b) { return before(a.place, b.place); };
  // The version's checks add in message order; only a profile's findings need the sort.
  if (!std::is_sorted(entries_.begin(), entries_.end(), inPlaceOrder)) {
    std::stable_sort(entries_.begin(), entries_.end(), inPlaceOrder);
  }
  std::vector<Finding> findings;
  findings.reserve(entries_.size());
  // The entries stay behind with moved-from findings, so the list can be taken only once.
  for (Entry& entry : entries_) findings.push_back(std::move(entry.finding));
  return findings;
}

std::string joinedText(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view part : parts) text.append(part);
  return text;
}

// ("OBX", 2, 3, 5, 1, 1) gives "OBX[2]-5"; with field and repetition 0 it gives "OBX[2]".
std::string placePath(const std::string& segment, std::size_t occurrence, std::size_t occurrences,
                      int field, int repetition, std::size_t repetitions) {
  std::string path = segment;
  if (occurrences > 1) path += "[" + std::to_string(occurrence) + "]";
  if (field > 0) path += "-" + std::to_string(field);
  if (repetition > 0 && repetitions > 1) path += "[" + std::to_string(repetition) + "]";
  return path;
}

std::string ValidationReport::toJson() const {
  std::string out = "{";
  appendMember(out, "version", version, false);
  appendMember(out, "structure", structure);
  appendMember(out, "messageType", messageType);
  appendMember(out, "controlId", controlId);
  out += ",\"errors\":" + std::to_string(count(Severity::error));
  out += ",\"warnings\":" + std::to_string(count(Severity::warning));
  out += ",\"information\":" + std::to_string(count(Severity::information));
  out += ",\"findings\":[";
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& finding = findings[i];
    out += i == 0 ? "{" : ",{";
    appendMember(out, "severity", severityName(finding.severity), false);
    appendMember(out, "path", finding.path);
    appendMember(out, "rule", finding.rule);
    appendMember(out, "value", finding.value);
    appendMember(out, "expected", finding.expected);
    appendMember(out, "text", finding.text);
    out += finding.fromProfile ? ",\"profile\":true}" : ",\"profile\":false}";
  }
  out += "]}";
  return out;
}

}  // namespace hl7
