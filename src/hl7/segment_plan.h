// Segment plans: a loaded dictionary's segment and type models made once into flat tables, which
// the Analyzer follows instead of walking the models again for every segment of every message.
#ifndef HL7XML_HL7_SEGMENT_PLAN_H_
#define HL7XML_HL7_SEGMENT_PLAN_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "hl7/dictionary.h"
#include "hl7/type_reading.h"

namespace hl7 {

struct TypePlan;

// A field, component or subcomponent: its particle and entry, its type reference's particle and
// entry, both as a walk of the models would make them, how the type is read, whether its value
// names OBX-5's type, whether it is text laid out for display, and the type's plan when it is a
// composite that has one (else its parts are walked by the parser).
struct PartPlan {
  Element element;
  const DictionaryEntry* entry = nullptr;
  Element type;
  const DictionaryEntry* typeEntry = nullptr;
  TypeRead read = TypeRead::kValue;
  bool namesVariesType = false;
  bool laidOutText = false;
  const TypePlan* composite = nullptr;
};

// The parts of a segment or of a composite type, in model order.
struct TypePlan {
  std::vector<PartPlan> parts;
};

// The plans of one loaded dictionary, each made on first use. A model has a plan only when a walk
// of it is a plain list: one group, no nested group, no repetition of the group, every particle a
// type reference. Safe from any thread; valid while the dictionary lives.
class SegmentPlans : public DictionaryCompanion {
 public:
  // The plans of a loaded dictionary, kept by it from the first call on; null when not loaded.
  static const SegmentPlans* of(const HL7Dictionary& dictionary);

  explicit SegmentPlans(const HL7Dictionary& dictionary);
  SegmentPlans(const SegmentPlans&) = delete;
  SegmentPlans& operator=(const SegmentPlans&) = delete;

  // The fields of a segment entry of this dictionary; null when its model has no plan.
  const TypePlan* forSegment(const DictionaryEntry& segment) const;
  // The parts of a composite type's entry read as a field's (depth 0) or component's (1) type.
  const TypePlan* forType(const DictionaryEntry& type, int depth) const;

 private:
  const TypePlan* plan(const DictionaryEntry& entry, int partDepth) const;
  const TypePlan* make(const DictionaryEntry& entry, int partDepth) const;
  bool makePart(const ParsedModel::Particle& particle, int depth, PartPlan& part) const;

  const HL7Dictionary& dictionary_;
  // Per entry, the plan of its parts at part depth 0 (a segment's fields), 1 and 2; kNone once
  // found to have none.
  std::unique_ptr<std::atomic<const TypePlan*>[]> made_[3];
  std::size_t entries_;
  mutable std::mutex making_;
  mutable std::vector<std::unique_ptr<TypePlan>> plans_;
};

}  // namespace hl7

#endif  // HL7XML_HL7_SEGMENT_PLAN_H_
