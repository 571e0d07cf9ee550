// Counts what the program's operator new hands out, to report the heap one call needs.
#ifndef HL7XML_BENCH_HEAP_COUNTER_H_
#define HL7XML_BENCH_HEAP_COUNTER_H_

#include <cstddef>

namespace bench {

struct HeapUse {
  std::size_t peakBytes = 0;  // the most held at once during the call, above what it started with
  std::size_t retainedBytes = 0;  // still held when the call returned
  std::size_t allocations = 0;
};

// Counting is off except between StartCounting and StopCounting (one thread at a time).
void StartCounting();
HeapUse StopCounting();

template <typename Call>
HeapUse MeasureHeap(Call call) {
  StartCounting();
  call();
  return StopCounting();
}

}  // namespace bench

#endif  // HL7XML_BENCH_HEAP_COUNTER_H_
