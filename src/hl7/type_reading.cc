// The converter's rules for reading a value of a type.
#include "hl7/type_reading.h"

namespace hl7 {

TypeRead typeRead(int typeDepth, std::string_view field, std::string_view model) {
  if (typeDepth == 0 && field == kVariesField) return TypeRead::kVaries;
  if (model == kAnyModel && typeDepth == 0) return TypeRead::kUntypedField;
  // A subcomponent has no delimiter left for components of its own: its value is read whole.
  if (model == kPrimitiveModel || model == kAnyModel || typeDepth >= 2) return TypeRead::kValue;
  return TypeRead::kComposite;
}

bool namesVariesType(std::string_view element) { return element == kVariesTypeField; }

bool isLaidOutText(std::string_view type) {
  return type.size() == 2 &&
         ((type[0] == 'T' && type[1] == 'X') || (type[0] == 'F' && type[1] == 'T'));
}

}  // namespace hl7
