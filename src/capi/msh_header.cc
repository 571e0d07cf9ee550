// Setting MSH fields by position in the first segment line, and the control id generator.
#include "capi/msh_header.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>

#include "core/platform.h"

namespace hl7xml {
namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// value in base 36 with at least width digits (the low digits alone when it has more than
// maxWidth).
std::string Base36(std::uint64_t value, std::size_t width, std::size_t maxWidth) {
  std::string digits;
  while ((value > 0 || digits.size() < width) && digits.size() < maxWidth) {
    digits.insert(digits.begin(), kDigits[value % 36]);
    value /= 36;
  }
  return digits;
}

// The position of the bar before MSH-n in the first line (MSH-1 is the bar after "MSH" itself,
// so MSH-2 follows it), or npos.
std::size_t FieldStart(const std::string& message, std::size_t lineEnd, int field) {
  std::size_t position = message.find("MSH|");
  if (position == std::string::npos || position >= lineEnd) return std::string::npos;
  position += 3;
  for (int number = 3; number <= field && position < lineEnd; ++number) {
    position = message.find('|', position + 1);
  }
  return position < lineEnd ? position : std::string::npos;
}

void SetField(std::string& message, int field, const char* value) {
  if (value == nullptr) return;
  const std::size_t lineEnd = std::min(message.find('\r'), message.size());
  const std::size_t start = FieldStart(message, lineEnd, field);
  if (start == std::string::npos) return;
  std::size_t end = message.find('|', start + 1);
  if (end == std::string::npos || end > lineEnd) end = lineEnd;
  message.replace(start + 1, end - start - 1, value);
}

}  // namespace

std::string NewControlId() {
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t number = counter.fetch_add(1, std::memory_order_relaxed);
  // 7 + 4 + at most 9 characters; 36^9 ids take centuries to count through.
  return Base36(static_cast<std::uint64_t>(std::time(nullptr)), 7, 7) +
         Base36(CurrentProcessId(), 4, 4) + Base36(number, 3, 9);
}

std::string WithHeader(std::string message, const hl7xml_header& header) {
  // Right to left, so that a bar inside one value cannot move the fields set after it.
  const std::string controlId = header.control_id != nullptr ? header.control_id : NewControlId();
  SetField(message, 10, controlId.c_str());
  SetField(message, 6, header.receiving_facility);
  SetField(message, 5, header.receiving_application);
  SetField(message, 4, header.sending_facility);
  SetField(message, 3, header.sending_application);
  return message;
}

}  // namespace hl7xml
