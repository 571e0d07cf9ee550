// Placing a message's segments, one at a time, in a structure's content model: required
// segments that were skipped, segments the model has no place for.
#ifndef HL7XML_HL7_STRUCTURE_MATCH_H_
#define HL7XML_HL7_STRUCTURE_MATCH_H_

#include <string>
#include <vector>

#include "hl7/validation_rules.h"

namespace hl7 {

class StructureMatch {
 public:
  explicit StructureMatch(const StructureNode& structure);

  // Places the next segment (commit false: only tells whether it would); false when the model
  // has no place for it here (the state stays as it was). *missing receives the required
  // segments passed over to place it; lenient also passes the required first segment of a group
  // entered for the first time (a segment of a group whose leading segment is missing).
  bool place(const std::string& segment, bool lenient, bool commit,
             std::vector<std::string>* missing);
  // The required segments that the rest of the model still needs at the end of the message.
  void finish(std::vector<std::string>* missing);
  // Whether the structure names the segment anywhere.
  bool names(const std::string& segment) const;

 private:
  struct Frame {
    const StructureNode* group;
    std::size_t child;
    int count;  // occurrences of the current child in this pass
  };

  std::vector<Frame> stack_;
  std::vector<Frame> scratch_;       // the walk of one placement, kept only when it succeeds
  std::vector<std::string> passed_;  // the required segments that walk passed
  const StructureNode& structure_;
};

}  // namespace hl7

#endif  // HL7XML_HL7_STRUCTURE_MATCH_H_
