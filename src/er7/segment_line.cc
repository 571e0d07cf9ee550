// ER7 segment lines assembled field by field, values inserted verbatim.
#include "er7/segment_line.h"

#include "core/er7_format.h"
#include "core/text.h"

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
  std::string segment;
  int field = 0;
  if (SplitFieldName(placeholder, segment, field) && segment == name_) Fill(field, value);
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
