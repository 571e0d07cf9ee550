// The ER7 builders' segment lines, written in one pass from a plan of where each field's value
// comes from.
#ifndef HL7XML_ER7_LINE_PLAN_H_
#define HL7XML_ER7_LINE_PLAN_H_

#include <array>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "HL7XML.h"
#include "core/record_map.h"
#include "core/segment_values.h"
#include "er7/segment_line.h"

namespace hl7xml {

// What one line is written from: the record and item that the plan's record fields read, and
// the texts of the call that its arguments stand for. All borrowed for the write.
struct LineValues {
  static constexpr int kMaxArguments = 4;
  const _HL7SamInfo* sample = nullptr;
  const _HL7ItemInfo* item = nullptr;
  std::array<std::string_view, kMaxArguments> arguments{};
};

// An integer's decimal digits ("%d", or wider), held for the line that takes them.
class Digits {
 public:
  explicit Digits(long long value)
      : size_(static_cast<std::size_t>(std::to_chars(text_, text_ + sizeof text_, value).ptr -
                                       text_)) {}
  operator std::string_view() const { return std::string_view(text_, size_); }

 private:
  char text_[24];
  std::size_t size_;
};

// The fields of one segment's line and where each takes its value: a constant, a field of the
// record or of the item, or an argument of the call. Made once per segment; every line is then
// written straight into its text, each value verbatim in its own field. A field is set once: the
// first source given wins. An MSH line starts with the start block and writes from MSH-2 (the
// bar after the name is MSH-1); a plan of an unknown segment writes nothing.
class LinePlan {
 public:
  explicit LinePlan(std::string_view segment);

  LinePlan& Constant(int field, std::string text);
  // The constant values of a segment; those of one field are joined as its components.
  template <std::size_t N>
  LinePlan& Constants(const FixedValue (&values)[N]) {
    return Constants(values, N);
  }
  LinePlan& RecordField(int field, FieldRef ref);
  LinePlan& RecordFields();             // the record fields that ORU^R01 carries in this segment
  LinePlan& ItemFields();               // the item fields of an OBX line
  LinePlan& ItemComponents(int field);  // the six item fields joined by "^" (DSP-3)
  LinePlan& Argument(int field, int index);

  // The most bytes a line of these values takes.
  std::size_t Bound(const LineValues& values) const;
  // Writes the line at out, which has room for Bound(values) bytes; returns its end.
  char* Write(char* out, const LineValues& values) const;
  std::string Text(const LineValues& values) const;

 private:
  enum class Source : unsigned char {
    kEmpty,
    kConstant,
    kSampleField,
    kItemField,
    kItemComponents,
    kArgument
  };
  struct FieldSource {
    Source source = Source::kEmpty;
    std::string constant;
    FieldRef ref{};
    int argument = 0;
  };

  LinePlan& Constants(const FixedValue* values, std::size_t count);
  LinePlan& Set(int field, FieldSource source);

  std::string_view name_;
  bool isHeader_;
  int fieldCount_ = 0;          // 0 for an unknown segment
  std::size_t fixedBound_ = 0;  // the bytes of a line without its arguments' values
  std::array<FieldSource, kMaxKnownFieldCount> fields_;
};

}  // namespace hl7xml

#endif  // HL7XML_ER7_LINE_PLAN_H_
