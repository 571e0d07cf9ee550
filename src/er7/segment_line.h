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
// segment is empty. The values are kept one after the other in the line itself.
class SegmentLine {
 public:
  explicit SegmentLine(const std::string& segmentName);

  // Fills field n once with a copy of value: the first value wins; n outside 1..field count
  // changes nothing.
  void Fill(int field, std::string_view value);
  // The same without a copy: value's bytes must outlive the line (constant texts, fields of a
  // record that the line is built from).
  void FillBorrowed(int field, std::string_view value);
  // Fills the field a placeholder names ("PID.5"); a name that is not a placeholder of this
  // segment changes nothing.
  void FillPlaceholder(const std::string& placeholder, const std::string& value);

  void AppendTo(std::string& text) const;  // appends the line's bytes
  std::string Text() const;

 private:
  // Where a filled value lies: borrowed, or kept among the line's values at offset.
  struct Place {
    const char* borrowed;
    std::size_t offset;
    std::size_t size;
  };
  // The values of a line as the library writes them fit here; longer ones move to the heap.
  static constexpr std::size_t kInlineValues = 256;

  std::string_view Values() const;
  std::string_view Value(int index) const;  // empty unless filled

  std::string name_;
  int fieldCount_ = 0;  // 0 for an unknown segment
  bool isHeader_;
  std::array<char, kInlineValues> inlineValues_;
  std::string spilledValues_;   // all the values, once they no longer fit inline
  std::size_t valuesSize_ = 0;  // of the kept values
  std::size_t borrowedSize_ = 0;
  std::array<Place, kMaxKnownFieldCount> places_;  // places_[n - 1] is field n's, once filled
  std::bitset<kMaxKnownFieldCount> filled_;
};

}  // namespace hl7xml

#endif  // HL7XML_ER7_SEGMENT_LINE_H_
