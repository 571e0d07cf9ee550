// Field lookup in ER7 text: segments by CR or LF, fields by "|".
#include "er7_fields.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>

namespace hl7xml_cli {

std::string Er7Field(std::string_view er7, std::string_view segment, int field) {
  std::size_t start = 0;
  while (start < er7.size()) {
    std::size_t end = er7.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = er7.size();
    std::string_view line = er7.substr(start, end - start);
    if (line.size() > segment.size() && line.substr(0, segment.size()) == segment &&
        line[segment.size()] == '|') {
      // position: the "|" before field number. In MSH that first "|" is field 1 itself.
      int number = segment == "MSH" ? 2 : 1;
      if (field < number) return segment == "MSH" && field == 1 ? "|" : "";
      std::size_t position = segment.size();
      while (number < field && position != std::string_view::npos) {
        position = line.find('|', position + 1);
        ++number;
      }
      if (position == std::string_view::npos) return {};
      const std::size_t next = line.find('|', position + 1);
      return std::string(line.substr(position + 1, next == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : next - position - 1));
    }
    start = end + 1;
  }
  return {};
}

int Er7Number(std::string_view er7, std::string_view segment, int field) {
  const long long value = std::strtoll(Er7Field(er7, segment, field).c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace hl7xml_cli
