// ER7 segment lines assembled field by field, values inserted verbatim.
#include "er7/segment_line.h"

#include <algorithm>
#include <utility>

#include "core/er7_format.h"
#include "core/text.h"

namespace hl7xml {
namespace {

// Builds a segment line in two phases: fills record views of the values and their total size, then
// appending sizes the output from that total and copies everything in. The table's field count
// bounds both phases, and a compile-time check keeps it within the arrays. Borrowed values must
// stay alive until the last append.
constexpr bool EveryCountFits() {
  for (const KnownSegment& segment : kKnownSegments) {
    if (segment.fieldCount > kMaxKnownFieldCount) return false;
  }
  return true;
}
static_assert(EveryCountFits(), "a known segment has more fields than a line holds");

}  // namespace

int KnownFieldCount(std::string_view name) {
  for (const KnownSegment& segment : kKnownSegments) {
    if (name == segment.name) return segment.fieldCount;
  }
  return -1;
}

SegmentLine::SegmentLine(const std::string& segmentName)
    : name_(segmentName), isHeader_(segmentName == "MSH") {
  const int count = KnownFieldCount(segmentName);
  // An unknown name leaves the count at 0, so every fill is refused and nothing is appended.
  if (count > 0) fieldCount_ = count;
}

void SegmentLine::FillBorrowed(int field, std::string_view value) {
  // Refusing a second value also keeps valuesSize_ equal to the bytes AppendTo copies.
  if (field < 1 || field > fieldCount_ || filled_[field - 1]) return;
  values_[field - 1] = value;
  valuesSize_ += value.size();
  filled_[field - 1] = true;
}

// Sized once, then written in place: a line is appended in one growth of text.
void SegmentLine::AppendTo(std::string& text) const {
  if (fieldCount_ == 0) return;
  const int firstField = isHeader_ && filled_[0] ? 1 : 0;  // MSH-1 is the bar after the name
  const std::size_t skipped = firstField == 1 ? values_[0].size() : 0;
  // Must match the writes below byte for byte: MSA with only field 1 as "AA" gives 0+3+1+6+1+2 =
  // 13.
  const std::size_t size = (isHeader_ ? 1 : 0) + name_.size() + 1 + (fieldCount_ - firstField) + 1 +
                           valuesSize_ - skipped;
  const std::size_t start = text.size();
  text.resize(start + size);
  char* out = &text[start];
  if (isHeader_) *out++ = kStartBlock;
  out = std::copy(name_.begin(), name_.end(), out);
  *out++ = kFieldSeparator;
  for (int i = firstField; i < fieldCount_; ++i) {
    const std::string_view value = values_[i];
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
