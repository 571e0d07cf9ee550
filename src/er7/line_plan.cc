// Segment line plans: each field's source fixed once, each line written in one pass.
#include "er7/line_plan.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/er7_format.h"

namespace hl7xml {
namespace {

// Turns a segment's field plan into ER7 text without building a string per field. While a plan is
// made, Set records one source per field and adds that source's largest size to a running total.
// Bound adds the arguments' lengths, and Write fills memory of that size unchecked, so a new kind
// of source needs both its size in Set and its output in Write.
constexpr std::size_t kIntegerBound = 11;  // "-2147483648"

const char* FieldBytes(const void* record, FieldRef ref) {
  return static_cast<const char*>(record) + ref.offset;
}

// A text field up to its NUL, never past its width: the short values of a record are copied as
// they are found, without a search first.
char* WriteText(char* out, const char* field, std::size_t width) {
  for (std::size_t i = 0; i < width && field[i] != '\0'; ++i) *out++ = field[i];
  return out;
}

char* WriteField(char* out, const void* record, FieldRef ref) {
  const char* bytes = FieldBytes(record, ref);
  if (!ref.isInteger) return WriteText(out, bytes, ref.width);
  std::int32_t value;
  // Copying the bytes keeps the read valid whatever the field's alignment; an integer field must
  // be four bytes wide.
  std::memcpy(&value, bytes, sizeof value);
  return std::to_chars(out, out + kIntegerBound, value).ptr;
}

std::size_t FieldBound(FieldRef ref) { return ref.isInteger ? kIntegerBound : ref.width; }

char* WriteBytes(char* out, std::string_view text) {
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

LinePlan::LinePlan(std::string_view segment) : isHeader_(segment == "MSH") {
  for (const KnownSegment& known : kKnownSegments) {
    if (segment != known.name) continue;
    // Keeps the table's name, not the argument, whose characters may not outlive the constructor.
    name_ = known.name;
    fieldCount_ = known.fieldCount;
    const int written = isHeader_ ? fieldCount_ - 1 : fieldCount_;
    // Start block, name, bar, one bar per written field, carriage return. A three-letter segment
    // of four fields needs 3+1+4+1 = 9 bytes; as MSH it would need 1+3+1+3+1 = 9.
    fixedBound_ = (isHeader_ ? 1 : 0) + name_.size() + 1 + static_cast<std::size_t>(written) + 1;
  }
}

LinePlan& LinePlan::Set(int field, FieldSource source) {
  const int first = isHeader_ ? 2 : 1;
  // Also drops every source of an unknown segment, whose field count is 0, and MSH-1, which is the
  // bar itself.
  if (field < first || field > fieldCount_) return *this;
  FieldSource& kept = fields_[field - 1];
  if (kept.source != Source::kEmpty) return *this;
  switch (source.source) {
    case Source::kConstant:
      fixedBound_ += source.constant.size();
      break;
    case Source::kSampleField:
    case Source::kItemField:
      fixedBound_ += FieldBound(source.ref);
      break;
    case Source::kItemComponents:
      // The extra byte is for a separator; one more is counted than Write puts between the values.
      for (const ItemField& carried : kItemFields) fixedBound_ += FieldBound(carried.field) + 1;
      break;
    case Source::kEmpty:
    case Source::kArgument:
      break;
  }
  kept = std::move(source);
  return *this;
}

LinePlan& LinePlan::Constant(int field, std::string text) {
  FieldSource source;
  source.source = Source::kConstant;
  source.constant = std::move(text);
  return Set(field, std::move(source));
}

LinePlan& LinePlan::Constants(const FixedValue* values, std::size_t count) {
  // Joins only neighbouring entries: field 3 with A, then field 3 with B, gives A^B. A later,
  // separate entry for field 3 would be dropped by Set.
  for (std::size_t i = 0; i < count;) {
    const int field = values[i].field;
    std::string text = values[i].text;
    for (++i; i < count && values[i].field == field; ++i) {
      text += kComponentSeparator;
      text += values[i].text;
    }
    Constant(field, std::move(text));
  }
  return *this;
}

LinePlan& LinePlan::RecordField(int field, FieldRef ref) {
  FieldSource source;
  source.source = Source::kSampleField;
  source.ref = ref;
  return Set(field, std::move(source));
}

LinePlan& LinePlan::RecordFields() {
  for (const SampleField& carried : ResultFieldsOf(name_)) {
    RecordField(carried.field, carried.ref);
  }
  return *this;
}

LinePlan& LinePlan::ItemFields() {
  for (const ItemField& carried : kItemFields) {
    FieldSource source;
    source.source = Source::kItemField;
    source.ref = carried.field;
    Set(carried.obxField, std::move(source));
  }
  return *this;
}

LinePlan& LinePlan::ItemComponents(int field) {
  FieldSource source;
  source.source = Source::kItemComponents;
  return Set(field, std::move(source));
}

LinePlan& LinePlan::Argument(int field, int index) {
  // Write indexes the arguments unchecked, so a bad index has to be refused here.
  if (index < 0 || index >= LineValues::kMaxArguments) return *this;
  FieldSource source;
  source.source = Source::kArgument;
  source.argument = index;
  return Set(field, std::move(source));
}

std::size_t LinePlan::Bound(const LineValues& values) const {
  if (fieldCount_ == 0) return 0;
  std::size_t bound = fixedBound_;
  // Counts each argument once, used or not, so a plan may place an argument in one field at most.
  for (std::string_view argument : values.arguments) bound += argument.size();
  return bound;
}

char* LinePlan::Write(char* out, const LineValues& values) const {
  if (fieldCount_ == 0) return out;
  if (isHeader_) *out++ = kStartBlock;
  out = WriteBytes(out, name_);
  *out++ = kFieldSeparator;
  // Index 0 is field 1, which MSH skips. Empty fields still get their bar, which keeps later
  // values in place. Plans with record or item sources need the matching pointer set.
  for (int i = isHeader_ ? 1 : 0; i < fieldCount_; ++i) {
    const FieldSource& field = fields_[i];
    switch (field.source) {
      case Source::kEmpty:
        break;
      case Source::kConstant:
        out = WriteBytes(out, field.constant);
        break;
      case Source::kSampleField:
        out = WriteField(out, values.sample, field.ref);
        break;
      case Source::kItemField:
        out = WriteField(out, values.item, field.ref);
        break;
      case Source::kItemComponents:
        for (const ItemField& carried : kItemFields) {
          // Compares addresses to skip the separator before the first value, so carried must stay
          // a reference.
          if (&carried != &kItemFields[0]) *out++ = kComponentSeparator;
          out = WriteField(out, values.item, carried.field);
        }
        break;
      case Source::kArgument:
        out = WriteBytes(out, values.arguments[field.argument]);
        break;
    }
    *out++ = kFieldSeparator;
  }
  *out++ = kCarriageReturn;
  return out;
}

std::string LinePlan::Text(const LineValues& values) const {
  std::string line(Bound(values), '\0');
  // Cuts the string from its upper limit to the length written; an unknown segment leaves it
  // empty.
  line.resize(static_cast<std::size_t>(Write(&line[0], values) - line.data()));
  return line;
}

}  // namespace hl7xml
