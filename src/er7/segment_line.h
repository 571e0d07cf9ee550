// ER7 segment lines assembled from field values, for the eleven segments the library writes.
#ifndef HL7XML_ER7_SEGMENT_LINE_H_
#define HL7XML_ER7_SEGMENT_LINE_H_

#include <array>
#include <bitset>
#include <string>
#include <string_view>

namespace hl7xml {

// A segment the library writes, with the number of fields of its line.
struct KnownSegment {
  std::string_view name;
  int fieldCount;
};
constexpr int kKnownSegmentCount = 11;
inline constexpr KnownSegment kKnownSegments[kKnownSegmentCount] = {
    {"MSH", 20}, {"PID", 30}, {"OBR", 45}, {"OBX", 17}, {"MSA", 6}, {"QRD", 12},
    {"QRF", 9},  {"ERR", 1},  {"QAK", 2},  {"DSP", 5},  {"DSC", 1},
};
constexpr int kMaxKnownFieldCount = 45;  // OBR

// The field count of a known segment (exact, case-sensitive name), or -1.
int KnownFieldCount(std::string_view name);

// One segment line: the name, every field followed by "|", then CR; an MSH line starts with the
// start block and, once MSH-1 is filled, has no field of its own for MSH-1 (the bar after the
// name is the field separator). These are the bytes that filling the segment's prototype gives,
// but every value lands verbatim in its own field, whatever it contains. A line of an unknown
// segment is empty. The values are borrowed, not copied.
class SegmentLine {
 public:
  explicit SegmentLine(const std::string& segmentName);

  // Fills field n once with value, without a copy: value's bytes must outlive the line. The
  // first value wins; n outside 1..field count changes nothing.
  void FillBorrowed(int field, std::string_view value);

  void AppendTo(std::string& text) const;  // appends the line's bytes
  std::string Text() const;

 private:
  std::string name_;
  int fieldCount_ = 0;  // 0 for an unknown segment
  bool isHeader_;
  std::size_t valuesSize_ = 0;
  std::array<std::string_view, kMaxKnownFieldCount> values_;  // [n - 1]: field n's
  std::bitset<kMaxKnownFieldCount> filled_;
};

}  // namespace hl7xml

#endif  // HL7XML_ER7_SEGMENT_LINE_H_
