// ER7 segment lines assembled from field values, for the eleven segments the library writes.
#ifndef HL7XML_ER7_SEGMENT_LINE_H_
#define HL7XML_ER7_SEGMENT_LINE_H_

#include <string>
#include <vector>

namespace hl7xml {

// A segment the library writes, with the number of fields of its line.
struct KnownSegment {
  const char* name;
  int fieldCount;
};
constexpr int kKnownSegmentCount = 11;
extern const KnownSegment kKnownSegments[kKnownSegmentCount];

// The field count of a known segment (exact, case-sensitive name), or -1.
int KnownFieldCount(const std::string& name);

// One segment line: the name, every field followed by "|", then CR; an MSH line starts with the
// start block and, once MSH-1 is filled, has no field of its own for MSH-1 (the bar after the
// name is the field separator). These are the bytes that filling the segment's prototype gives,
// but every value lands verbatim in its own field, whatever it contains. A line of an unknown
// segment is empty.
class SegmentLine {
 public:
  explicit SegmentLine(const std::string& segmentName);

  // Fills field n once: the first value wins; n outside 1..field count changes nothing.
  void Fill(int field, const std::string& value);
  // Fills the field a placeholder names ("PID.5"); a name that is not a placeholder of this
  // segment changes nothing.
  void FillPlaceholder(const std::string& placeholder, const std::string& value);

  std::string Text() const;

 private:
  std::string name_;
  std::vector<std::string> values_;  // values_[n - 1] is field n
  std::vector<bool> filled_;
};

}  // namespace hl7xml

#endif  // HL7XML_ER7_SEGMENT_LINE_H_
