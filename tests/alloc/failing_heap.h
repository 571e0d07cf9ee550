// Allocations made to fail one at a time: while a thread is armed, each of its allocations is
// counted and the one numbered failAt gets no memory. The count takes operator new everywhere, and
// either malloc and its kin (which SQLite, OpenSSL, the C library and the result buffers use) or,
// in a sanitizer build whose runtime owns malloc, SQLite's and OpenSSL's allocators alone.
#ifndef HL7XML_TESTS_ALLOC_FAILING_HEAP_H_
#define HL7XML_TESTS_ALLOC_FAILING_HEAP_H_

#include <utility>

namespace failing_heap {

// Which allocators the count takes in this build ("operator new, malloc" or "operator new,
// SQLite, OpenSSL"); empty when SQLite's could not be taken over.
const char* Counted();

void Arm();
void Disarm();
// Starts a new count in which allocation failAt (from 1) and the count - 1 after it fail; 0: none
// fails.
void Reset(long failAt, long count = 1);
long Allocations();

// Runs call armed on this thread: the count takes the library's allocations, not the test's own.
template <typename Call>
auto Library(Call&& call) {
  struct Armed {
    Armed() { Arm(); }
    ~Armed() { Disarm(); }
  } armed;
  return std::forward<Call>(call)();
}

// Runs call with allocation failAt failing (0: none), and the count - 1 after it; how many
// allocations it made armed.
template <typename Call>
long RunFailing(long failAt, Call&& call, long count = 1) {
  Reset(failAt, count);
  std::forward<Call>(call)();
  return Allocations();
}

}  // namespace failing_heap

#endif  // HL7XML_TESTS_ALLOC_FAILING_HEAP_H_
