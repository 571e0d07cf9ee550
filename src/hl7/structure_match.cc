// A greedy walk of the content model with an explicit stack, so that a segment with no place can
// be passed over and the next one placed from where the walk stood.
#include "hl7/structure_match.h"

namespace hl7 {

namespace {

// Whether node can begin with segment: a segment of that name, or a group whose leading
// particles, up to and including its first required one, can.
// Passing required particles (lenient) lets a segment begin a group whose required first
// segment is missing.
bool canStart(const StructureNode& node, const std::string& segment, std::uint32_t key,
              bool lenient) {
  if (node.children.empty()) return key != 0 ? node.key == key : node.segment == segment;
  for (const StructureNode& child : node.children) {
    if (canStart(child, segment, key, lenient)) return true;
    if (!child.optional && !lenient) return false;
  }
  return false;
}

// The first required segment of node, for a required group that is missing altogether; null
// for a group whose members are all optional (it may be empty).
const std::string* firstRequired(const StructureNode& node) {
  if (node.children.empty()) return &node.segment;
  for (const StructureNode& child : node.children) {
    if (child.optional) continue;
    if (const std::string* found = firstRequired(child)) return found;
  }
  return nullptr;
}

bool namesSegment(const StructureNode& node, const std::string& segment) {
  if (node.children.empty()) return node.segment == segment;
  for (const StructureNode& child : node.children) {
    if (namesSegment(child, segment)) return true;
  }
  return false;
}

}  // namespace

StructureMatch::StructureMatch(const StructureNode& structure) : structure_(structure) {
  stack_.push_back(Frame{&structure, 0, 0});
}

bool StructureMatch::names(const std::string& segment) const {
  return namesSegment(structure_, segment);
}

bool StructureMatch::place(const std::string& segment, bool lenient, bool commit,
                           std::vector<std::string>* missing) {
  const std::uint32_t key = segmentKey(segment);
  // One more of a repeating segment just placed (OBX after OBX) stays where the walk stands.
  if (!stack_.empty()) {
    Frame& top = stack_.back();
    if (top.child < top.group->children.size() && top.count > 0) {
      const StructureNode& current = top.group->children[top.child];
      if (current.children.empty() && current.repeatable && key != 0 && current.key == key) {
        if (commit) ++top.count;
        return true;
      }
    }
  }
  std::vector<Frame>& stack = scratch_;
  stack = stack_;  // reuses the scratch's room
  passed_.clear();
  std::vector<std::string>& passed = passed_;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.child >= frame.group->children.size()) {
      stack.pop_back();
      if (stack.empty()) break;
      Frame& parent = stack.back();
      ++parent.count;
      if (!parent.group->children[parent.child].repeatable) {
        ++parent.child;
        parent.count = 0;
      }
      continue;
    }
    const StructureNode& child = frame.group->children[frame.child];
    if ((frame.count == 0 || child.repeatable) &&
        canStart(child, segment, key, lenient && frame.count == 0)) {
      if (!child.children.empty()) {
        stack.push_back(Frame{&child, 0, 0});
        continue;
      }
      ++frame.count;
      if (!child.repeatable) {
        ++frame.child;
        frame.count = 0;
      }
      if (commit) stack_.swap(stack);
      if (missing != nullptr) missing->insert(missing->end(), passed.begin(), passed.end());
      return true;
    }
    if (frame.count == 0 && !child.optional) {
      if (const std::string* required = firstRequired(child)) passed.push_back(*required);
    }
    ++frame.child;
    frame.count = 0;
  }
  return false;
}

void StructureMatch::finish(std::vector<std::string>* missing) {
  // Innermost first: the group being walked, then what its enclosing groups still need.
  for (std::size_t depth = stack_.size(); depth-- > 0;) {
    const Frame& frame = stack_[depth];
    const bool innermost = depth + 1 == stack_.size();
    for (std::size_t child = frame.child; child < frame.group->children.size(); ++child) {
      const StructureNode& node = frame.group->children[child];
      const bool entered = child == frame.child && (!innermost || frame.count > 0);
      if (entered || node.optional) continue;
      if (const std::string* required = firstRequired(node)) missing->push_back(*required);
    }
  }
}

}  // namespace hl7
