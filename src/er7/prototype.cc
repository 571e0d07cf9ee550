// CHL7XML's segment prototypes and the two placeholder substitutions on ER7 segment text.
#include <array>
#include <boost/regex.hpp>
#include <cstring>

#include "HL7XML.h"
#include "core/empty_on_failure.h"
#include "core/er7_format.h"
#include "core/text.h"
#include "er7/segment_line.h"

namespace hl7xml {
namespace {

constexpr const char* kHeaderName = "MSH";
constexpr const char* kHeaderSeparatorPlaceholder = "MSH.1|";  // filled by the bar after MSH

// No segment of any HL7 version has this many fields.
constexpr int kMaxPrototypeFields = 999;

// "NAME|NAME.1|...|NAME.n|" CR, led by the start block for MSH only; empty for more fields than
// any segment has.
std::string BuildPrototype(const std::string& name, int fieldCount) {
  std::string text;
  if (fieldCount > kMaxPrototypeFields) return text;
  if (name == kHeaderName) text += kStartBlock;
  text += name;
  text += kFieldSeparator;
  for (int n = 1; n <= fieldCount; ++n) {
    text += name;
    text += '.';
    text += Decimal(n);
    text += kFieldSeparator;
  }
  text += kCarriageReturn;
  return text;
}

// The index of a known segment in kKnownSegments (exact, case-sensitive name), or -1.
int KnownSegmentIndex(const std::string& name) {
  for (int i = 0; i < kKnownSegmentCount; ++i) {
    if (name == kKnownSegments[i].name) return i;
  }
  return -1;
}

// The prototypes of the known segments never change: built once.
const std::string& KnownPrototype(int index) {
  static const std::array<std::string, kKnownSegmentCount> prototypes = [] {
    std::array<std::string, kKnownSegmentCount> built;
    for (int i = 0; i < kKnownSegmentCount; ++i) {
      built[i] = BuildPrototype(std::string(kKnownSegments[i].name), kKnownSegments[i].fieldCount);
    }
    return built;
  }();
  return prototypes[index];
}

// The name as pattern text that matches exactly itself.
std::string LiteralPattern(const std::string& name) {
  static const char kSpecial[] = "\\^$.|?*+()[]{}";
  std::string pattern;
  for (char c : name) {
    if (c != '\0' && std::strchr(kSpecial, c) != nullptr) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// A segment's remaining placeholders: the name, a dot and any run of digits.
boost::regex PlaceholderPattern(const std::string& name) {
  return boost::regex(LiteralPattern(name) + "\\.[0-9]*");
}

// The patterns of the known segments, compiled once (a compiled pattern is safe to share).
const boost::regex& KnownPlaceholderPattern(int index) {
  static const std::array<boost::regex, kKnownSegmentCount> patterns = [] {
    std::array<boost::regex, kKnownSegmentCount> compiled;
    for (int i = 0; i < kKnownSegmentCount; ++i) {
      compiled[i] = PlaceholderPattern(std::string(kKnownSegments[i].name));
    }
    return compiled;
  }();
  return patterns[index];
}

void ReplacePlaceholder(const std::string& placeholder, const std::string& value,
                        std::string& segment) {
  const std::string search = placeholder + kFieldSeparator;
  const std::size_t at = segment.find(search);
  if (at == std::string::npos) return;
  segment.replace(at, search.size(),
                  search == kHeaderSeparatorPlaceholder ? std::string() : value + kFieldSeparator);
}

void RemovePlaceholders(const std::string& name, std::string& segment) {
  const int known = KnownSegmentIndex(name);
  segment = known >= 0 ? boost::regex_replace(segment, KnownPlaceholderPattern(known), "")
                       : boost::regex_replace(segment, PlaceholderPattern(name), "");
}

}  // namespace
}  // namespace hl7xml

using hl7xml::EmptyOnFailure;

void CHL7XML::SegStart(std::string& text) { text.assign(1, hl7xml::kStartBlock); }

std::string CHL7XML::SegEnd() { return std::string(1, hl7xml::kEndBlock); }

std::string CHL7XML::SegHL7(std::string segmentName, int fieldCount) {
  return EmptyOnFailure<std::string>(
      [&] { return hl7xml::BuildPrototype(segmentName, fieldCount); });
}

std::string CHL7XML::GetSegProtoType(std::string segmentName) {
  return EmptyOnFailure<std::string>([&] {
    const int known = hl7xml::KnownSegmentIndex(segmentName);
    return known >= 0 ? hl7xml::KnownPrototype(known) : std::string();
  });
}

std::string CHL7XML::GetMSHProtoType() { return GetSegProtoType("MSH"); }

std::string CHL7XML::GetPIDProtoType() { return GetSegProtoType("PID"); }

std::string CHL7XML::GetOBRProtoType() { return GetSegProtoType("OBR"); }

std::string CHL7XML::GetOBXProtoType() { return GetSegProtoType("OBX"); }

std::string CHL7XML::GetMSAProtoType() { return GetSegProtoType("MSA"); }

std::string CHL7XML::GetQRDProtoType() { return GetSegProtoType("QRD"); }

std::string CHL7XML::GetQRFProtoType() { return GetSegProtoType("QRF"); }

std::string CHL7XML::GetERRProtoType() { return GetSegProtoType("ERR"); }

std::string CHL7XML::GetQAKProtoType() { return GetSegProtoType("QAK"); }

std::string CHL7XML::GetDSPProtoType() { return GetSegProtoType("DSP"); }

std::string CHL7XML::GetDSCProtoType() { return GetSegProtoType("DSC"); }

// The members' by-value parameters are the exported interface.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void CHL7XML::ReplaceHL7ProtoType(std::string placeholder, std::string value,
                                  std::string& segment) {
  try {
    hl7xml::ReplacePlaceholder(placeholder, value, segment);
  } catch (...) {
    // out of memory: the segment stays as it was
  }
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature
void CHL7XML::RemoveHL7ProtoType(std::string segmentName, std::string& segment) {
  if (segment.empty()) return;
  try {
    hl7xml::RemovePlaceholders(segmentName, segment);
  } catch (...) {
    // out of memory, or a pattern too complex to run: the segment stays as it was
  }
}
