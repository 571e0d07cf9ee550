// ER7 values placed by the numbers of their element names and joined with gaps kept.
#include "core/placed_values.h"

#include <algorithm>
#include <utility>

namespace hl7xml {

int PlaceNumber(std::string_view name) {
  // The digits at the end, which must follow the last dot.
  std::size_t digits = 0;
  while (digits < name.size() && digits <= 3 && name[name.size() - 1 - digits] >= '0' &&
         name[name.size() - 1 - digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits > 3 || digits == name.size() || name[name.size() - 1 - digits] != '.') {
    return 0;
  }
  return PlaceDigits(name.substr(name.size() - digits));
}

void PlacedValues::Put(int place, std::string value) {
  // Elements come in order as a rule: appending is the common case.
  auto after = values_.end();
  if (!values_.empty() && values_.back().place > place) {
    after = std::upper_bound(values_.begin(), values_.end(), place,
                             [](int p, const Placed& placed) { return p < placed.place; });
  }
  if (after != values_.begin() && std::prev(after)->place == place) repeats_ = true;
  values_.insert(after, Placed{place, std::move(value)});
}

bool PlacedValues::Holds(int place) const {
  return std::binary_search(values_.begin(), values_.end(), Placed{place, std::string()},
                            [](const Placed& a, const Placed& b) { return a.place < b.place; });
}

std::string PlacedValues::Joined(char separator, char repetition) const {
  std::string joined;
  int at = 1;
  bool first = true;
  for (const Placed& placed : values_) {
    if (placed.place == at && !first) {
      joined += repetition;
    } else {
      joined.append(static_cast<std::size_t>(placed.place - at), separator);
    }
    joined += placed.value;
    at = placed.place;
    first = false;
  }
  return joined;
}

}  // namespace hl7xml
