// Values of ER7 places (fields, components, subcomponents) numbered by their XML element names,
// joined in the order of their numbers.
#ifndef HL7XML_CORE_PLACED_VALUES_H_
#define HL7XML_CORE_PLACED_VALUES_H_

#include <string>
#include <string_view>
#include <vector>

namespace hl7xml {

// Places beyond this are refused: a few bytes of XML must not stand for megabytes of separators.
constexpr int kMaxPlace = 999;

// The number after the last dot of an element's name ("PID.5", "CE.2", "ZLR.1.2"): decimal
// without leading zeros, 1 to kMaxPlace; 0 when the name ends in no such number.
int PlaceNumber(std::string_view name);
// The same number from the digits after that dot alone.
inline int PlaceDigits(std::string_view digits) {
  if (digits.empty() || digits.size() > 3 || digits[0] == '0') return 0;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

// Values put at their places, then joined from place 1 on: a gap is an empty place, so no value
// moves. Values put at one place are its repetitions, joined in the order they were put.
class PlacedValues {
 public:
  // place must be 1 to kMaxPlace.
  void Put(int place, std::string value);
  bool Holds(int place) const;
  // Whether some place holds more than one value.
  bool Repeats() const { return repeats_; }
  // Separator between places, repetition between the values of one place.
  std::string Joined(char separator, char repetition) const;

 private:
  struct Placed {
    int place;
    std::string value;
  };
  std::vector<Placed> values_;  // ordered by place, repetitions in the order put
  bool repeats_ = false;
};

}  // namespace hl7xml

#endif  // HL7XML_CORE_PLACED_VALUES_H_
