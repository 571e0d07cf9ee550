// ER7 segment lines assembled field by field, values inserted verbatim.
#include "er7/segment_line.h"

#include "api/er7_format.h"

namespace hl7xml {

const KnownSegment kKnownSegments[kKnownSegmentCount] = {
    {"MSH", 20}, {"PID", 30}, {"OBR", 45}, {"OBX", 17}, {"MSA", 6}, {"QRD", 12},
    {"QRF", 9},  {"ERR", 1},  {"QAK", 2},  {"DSP", 5},  {"DSC", 1},
};

int KnownFieldCount(const std::string& name) {
  for (const KnownSegment& segment : kKnownSegments) {
    if (name == segment.name) return segment.fieldCount;
  }
  return -1;
}

namespace {

// The field number of a placeholder "NAME.n" (n in decimal without leading zeros), or 0.
int PlaceholderField(const std::string& segmentName, const std::string& placeholder) {
  const std::size_t digits = segmentName.size() + 1;
  if (placeholder.size() <= digits || placeholder.size() > digits + 3) return 0;
  if (placeholder.compare(0, segmentName.size(), segmentName) != 0) return 0;
  if (placeholder[segmentName.size()] != '.' || placeholder[digits] == '0') return 0;
  int field = 0;
  for (std::size_t i = digits; i < placeholder.size(); ++i) {
    if (placeholder[i] < '0' || placeholder[i] > '9') return 0;
    field = field * 10 + (placeholder[i] - '0');
  }
  return field;
}

}  // namespace

SegmentLine::SegmentLine(const std::string& segmentName) : name_(segmentName) {
  const int count = KnownFieldCount(segmentName);
  if (count < 0) return;
  values_.resize(count);
  filled_.resize(count, false);
}

void SegmentLine::Fill(int field, const std::string& value) {
  if (field < 1 || field > static_cast<int>(values_.size()) || filled_[field - 1]) return;
  values_[field - 1] = value;
  filled_[field - 1] = true;
}

void SegmentLine::FillPlaceholder(const std::string& placeholder, const std::string& value) {
  Fill(PlaceholderField(name_, placeholder), value);
}

std::string SegmentLine::Text() const {
  if (values_.empty()) return std::string();
  const bool isHeader = name_ == "MSH";
  std::string line;
  if (isHeader) line += kStartBlock;
  line += name_;
  line += kFieldSeparator;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (isHeader && i == 0 && filled_[0]) continue;  // MSH-1 is the bar after the name
    line += values_[i];
    line += kFieldSeparator;
  }
  line += kCarriageReturn;
  return line;
}

}  // namespace hl7xml
