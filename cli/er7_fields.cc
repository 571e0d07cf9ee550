// Field lookup in ER7 text, through the one cut of a message into segments and fields.
#include "er7_fields.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "er7_message.h"

namespace hl7xml_cli {

std::string Er7Field(std::string_view er7, std::string_view segment, int field) {
  const Er7Message message = ParseEr7(er7);
  const Er7Segment* found = message.find(segment);
  if (found == nullptr || field < 0 || static_cast<std::size_t>(field) >= found->fields.size()) {
    return {};
  }
  return found->fields[field];
}

int Er7Number(std::string_view er7, std::string_view segment, int field) {
  const long long value = std::strtoll(Er7Field(er7, segment, field).c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace hl7xml_cli
