// Member bodies that must not throw: a failed allocation gives the member's empty result.
#ifndef HL7XML_CORE_EMPTY_ON_FAILURE_H_
#define HL7XML_CORE_EMPTY_ON_FAILURE_H_

namespace hl7xml {

// Runs body and returns its result; when it throws (only an allocation can), returns Result():
// the empty string for a line, a null pointer for a result buffer.
template <typename Result, typename Body>
Result EmptyOnFailure(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return Result();
  }
}

}  // namespace hl7xml

#endif  // HL7XML_CORE_EMPTY_ON_FAILURE_H_
