// Findings as validation collects them: each with its place in the message, put in message order
// once all are in.
#ifndef HL7XML_HL7_VALIDATION_FINDINGS_H_
#define HL7XML_HL7_VALIDATION_FINDINGS_H_

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hl7_validate.h"

namespace hl7 {

// Where a finding belongs: the segment's index (the segment count for the end of the message),
// then the field and repetition (0: the segment itself).
struct Place {
  std::size_t segment = 0;
  int field = 0;
  int repetition = 0;
};

class Findings {
 public:
  void add(const Place& place, Finding finding);
  // The findings in message order; those of one place in the order they were added.
  std::vector<Finding> inOrder();

 private:
  struct Entry {
    Place place;
    std::size_t sequence;
    Finding finding;
  };
  std::vector<Entry> entries_;
};

// The message's segments by name: the index of every occurrence, in order.
using SegmentIndex = std::map<std::string, std::vector<std::size_t>>;

// The parts as one text, with one allocation.
std::string joinedText(std::initializer_list<std::string_view> parts);

// "OBX[3]-11", "PID-3[2]": occurrence and repetition written only when there is more than one.
std::string placePath(const std::string& segment, std::size_t occurrence, std::size_t occurrences,
                      int field, int repetition, std::size_t repetitions);

}  // namespace hl7

#endif  // HL7XML_HL7_VALIDATION_FINDINGS_H_
