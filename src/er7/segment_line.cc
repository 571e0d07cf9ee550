// ER7 segment lines assembled field by field, values inserted verbatim.
#include "er7/segment_line.h"

#include <algorithm>
#include <utility>

#include "core/er7_format.h"
#include "core/text.h"

namespace hl7xml {
namespace {

constexpr bool EveryCountFits() {
  for (const KnownSegment& segment : kKnownSegments) {
    if (segment.fieldCount > kMaxKnownFieldCount) return false;
  }
  return true;
}
static_assert(EveryCountFits(), "a known segment has more fields than a line holds");

constexpr std::size_t kValuesReserve = 256;  // a segment's values as the library writes them

}  // namespace

int KnownFieldCount(std::string_view name) {
  for (const KnownSegment& segment : kKnownSegments) {
    if (name == segment.name) return segment.fieldCount;
  }
  return -1;
}

SegmentLine::SegmentLine(const std::string& segmentName) : name_(segmentName) {
  const int count = KnownFieldCount(segmentName);
  if (count <= 0) return;
  fieldCount_ = count;
  values_.reserve(kValuesReserve);
}

void SegmentLine::Fill(int field, std::string_view value) {
  if (field < 1 || field > fieldCount_ || filled_[field - 1]) return;
  places_[field - 1] = {values_.size(), value.size()};
  values_ += value;
  filled_[field - 1] = true;
}

std::string_view SegmentLine::Value(int index) const {
  if (!filled_[index]) return std::string_view();
  return std::string_view(values_).substr(places_[index].offset, places_[index].size);
}

void SegmentLine::FillPlaceholder(const std::string& placeholder, const std::string& value) {
  std::string segment;
  int field = 0;
  if (SplitFieldName(placeholder, segment, field) && segment == name_) Fill(field, value);
}

// Sized once, then written in place: a line is appended in one growth of text.
void SegmentLine::AppendTo(std::string& text) const {
  if (fieldCount_ == 0) return;
  const bool isHeader = name_ == "MSH";
  const int firstField = isHeader && filled_[0] ? 1 : 0;  // MSH-1 is the bar after the name
  const std::size_t skipped = firstField == 1 ? Value(0).size() : 0;
  const std::size_t size = (isHeader ? 1 : 0) + name_.size() + 1 + (fieldCount_ - firstField) + 1 +
                           values_.size() - skipped;
  const std::size_t start = text.size();
  text.resize(start + size);
  char* out = &text[start];
  if (isHeader) *out++ = kStartBlock;
  out = std::copy(name_.begin(), name_.end(), out);
  *out++ = kFieldSeparator;
  for (int i = firstField; i < fieldCount_; ++i) {
    const std::string_view value = Value(i);
    out = std::copy(value.begin(), value.end(), out);
    *out++ = kFieldSeparator;
  }
  *out = kCarriageReturn;
}

std::string SegmentLine::Text() const {
  std::string line;
  AppendTo(line);
  return line;
}

}  // namespace hl7xml
