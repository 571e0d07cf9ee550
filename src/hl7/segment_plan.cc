// Segment and type models of a loaded dictionary as flat tables, made once, shared by threads.
#include "hl7/segment_plan.h"

#include <string>

namespace hl7 {

namespace {

// Subcomponents are the deepest parts: their types are read as values, whatever they define.
constexpr int kDeepestPart = 2;
constexpr int kDepths = kDeepestPart + 1;

// Marks an entry found to have no plan.
const TypePlan kNone;

// A model whose walk is one pass over its particles, each a named one.
bool isPlainList(const ParsedModel& model) {
  return model.form == ParsedModel::Form::kGroup && !model.walkedThenRefused && model.groups == 0 &&
         !model.top.repeatable;
}

// A particle as a walk makes it at this type depth.
void makeElement(Element& element, const ParsedModel::Particle& particle, int typeDepth) {
  element.repeatable = particle.repeatable;
  element.optional = particle.optional;
  element.typeDepth = typeDepth;
  element.name.assign(particle.name.data(), particle.name.size());
  element.entry = particle.entry;
}

std::unique_ptr<DictionaryCompanion> makePlans(const HL7Dictionary& dictionary) {
  return std::make_unique<SegmentPlans>(dictionary);
}

}  // namespace

const SegmentPlans* SegmentPlans::of(const HL7Dictionary& dictionary) {
  return static_cast<const SegmentPlans*>(dictionary.companion(&makePlans));
}

SegmentPlans::SegmentPlans(const HL7Dictionary& dictionary)
    : dictionary_(dictionary), entries_(dictionary.entryCount()) {
  for (auto& made : made_) {
    made.reset(new std::atomic<const TypePlan*>[entries_]);
    for (std::size_t i = 0; i < entries_; ++i) made[i].store(nullptr, std::memory_order_relaxed);
  }
}

const TypePlan* SegmentPlans::forSegment(const DictionaryEntry& segment) const {
  return plan(segment, 0);
}

const TypePlan* SegmentPlans::forType(const DictionaryEntry& type, int depth) const {
  return depth + 1 < kDepths ? plan(type, depth + 1) : nullptr;
}

const TypePlan* SegmentPlans::plan(const DictionaryEntry& entry, int partDepth) const {
  const ParsedModel& model = *entry.parsed;
  if (model.dictionary != &dictionary_ || model.place >= entries_) return nullptr;
  const TypePlan* known = made_[partDepth][model.place].load(std::memory_order_acquire);
  if (known == nullptr) {
    const std::lock_guard<std::mutex> lock(making_);
    known = make(entry, partDepth);
  }
  return known == &kNone ? nullptr : known;
}

// Under making_: the plan, made now unless made before.
const TypePlan* SegmentPlans::make(const DictionaryEntry& entry, int partDepth) const {
  const ParsedModel& model = *entry.parsed;
  std::atomic<const TypePlan*>& slot = made_[partDepth][model.place];
  if (const TypePlan* known = slot.load(std::memory_order_relaxed)) return known;
  const TypePlan* made = &kNone;
  if (isPlainList(model)) {
    auto parts = std::make_unique<TypePlan>();
    parts->parts.resize(model.top.children.size());
    bool plain = true;
    for (std::size_t i = 0; plain && i < parts->parts.size(); ++i) {
      plain = makePart(model.top.children[i], partDepth, parts->parts[i]);
    }
    if (plain) {
      plans_.push_back(std::move(parts));
      made = plans_.back().get();
    }
  }
  slot.store(made, std::memory_order_release);
  return made;
}

// A part whose entry is a type reference; its type's plan when the type is a composite read at
// this depth.
bool SegmentPlans::makePart(const ParsedModel::Particle& particle, int depth,
                            PartPlan& part) const {
  part.entry = particle.entry != nullptr ? particle.entry : &dictionary_.entry(particle.name);
  const ParsedModel& reference = *part.entry->parsed;
  if (reference.form != ParsedModel::Form::kTypeReference) return false;
  makeElement(part.element, particle, depth);
  makeElement(part.type, reference.top, depth);
  part.typeEntry = reference.top.entry != nullptr
                       ? reference.top.entry
                       : &dictionary_.entry("%" + std::string(reference.top.name));
  part.read = typeRead(depth, part.element.name, part.typeEntry->model);
  part.namesVariesType = namesVariesType(part.element.name);
  part.laidOutText = isLaidOutText(part.type.name);
  if (depth < kDeepestPart) {
    const TypePlan* composite = nullptr;
    const ParsedModel& type = *part.typeEntry->parsed;
    if (type.dictionary == &dictionary_ && type.place < entries_) {
      composite = make(*part.typeEntry, depth + 1);
      if (composite == &kNone) composite = nullptr;
    }
    part.composite = composite;
  }
  return true;
}

}  // namespace hl7
