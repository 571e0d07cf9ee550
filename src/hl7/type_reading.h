// How the converter reads a field, component or subcomponent of a given type: the rules that both
// the Analyzer's walk and the segment plans made for it follow, inline for the walk's every value.
#ifndef HL7XML_HL7_TYPE_READING_H_
#define HL7XML_HL7_TYPE_READING_H_

#include <string_view>

namespace hl7 {

// The models of a primitive type and of a field read as found.
constexpr std::string_view kPrimitiveModel = "(#PCDATA)";
constexpr std::string_view kAnyModel = "(ANY)";
// The observation value, whose type the value type field names.
constexpr std::string_view kVariesField = "OBX.5";
constexpr std::string_view kVariesTypeField = "OBX.2";

// How a type is read: at typeDepth (0 for a field's type), its model, field naming the field
// whose type it is at depth 0. OBX-5 as OBX-2 names; an (ANY) field as found; a primitive (any
// type of a subcomponent) as a value; a composite by its parts.
enum class TypeRead { kVaries, kUntypedField, kValue, kComposite };
inline TypeRead typeRead(int typeDepth, std::string_view field, std::string_view model) {
  if (typeDepth == 0 && field == kVariesField) return TypeRead::kVaries;
  if (model == kAnyModel && typeDepth == 0) return TypeRead::kUntypedField;
  // A subcomponent has no delimiter left for components of its own: its value is read whole.
  if (model == kPrimitiveModel || model == kAnyModel || typeDepth >= 2) return TypeRead::kValue;
  return TypeRead::kComposite;
}

// The field whose value names the type of OBX-5: OBX-2.
inline bool namesVariesType(std::string_view element) { return element == kVariesTypeField; }

// Text laid out for display (TX, FT), whose leading blanks belong to the value.
inline bool isLaidOutText(std::string_view type) {
  return type.size() == 2 &&
         ((type[0] == 'T' && type[1] == 'X') || (type[0] == 'F' && type[1] == 'T'));
}

}  // namespace hl7

#endif  // HL7XML_HL7_TYPE_READING_H_
