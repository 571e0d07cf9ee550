// Work items run on several threads, their results taken on the calling thread in input order.
#ifndef HL7XML_CLI_ORDERED_JOBS_H_
#define HL7XML_CLI_ORDERED_JOBS_H_

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hl7xml_cli {

// The processors this process may run on (its affinity, where the system tells it); at least 1.
unsigned AvailableCores();

// Calls make(i) for every i below count on up to jobs threads and take(i, result) on the calling
// thread for i = 0, 1, ... in order, as soon as each is made: what take sees is what a loop of
// make and take would give. At most a window of results waits at a time. An exception of make
// is thrown here when its item's turn comes; one of take stops the workers and is thrown too.
template <typename Result>
void RunInOrder(std::size_t count, unsigned jobs, const std::function<Result(std::size_t)>& make,
                const std::function<void(std::size_t, Result&)>& take) {
  if (jobs > count) jobs = static_cast<unsigned>(count);
  if (jobs <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      Result result = make(i);
      take(i, result);
    }
    return;
  }
  struct Slot {
    bool ready = false;
    Result result;
    std::exception_ptr error;
  };
  const std::size_t window = std::size_t{jobs} * 8;
  std::vector<Slot> slots(window);
  std::mutex mutex;
  std::condition_variable madeOne, tookOne;
  std::size_t next = 0;   // the next item a worker claims
  std::size_t taken = 0;  // the items take has had
  bool stop = false;
  const auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      tookOne.wait(lock, [&] { return stop || next >= count || next < taken + window; });
      if (stop || next >= count) return;
      const std::size_t i = next++;
      lock.unlock();
      Slot made;
      try {
        made.result = make(i);
      } catch (...) {
        made.error = std::current_exception();
      }
      made.ready = true;
      lock.lock();
      slots[i % window] = std::move(made);
      madeOne.notify_one();  // only the calling thread waits for made items
    }
  };
  std::vector<std::thread> workers;
  const auto finish = [&] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    tookOne.notify_all();
    for (std::thread& worker : workers) worker.join();
  };
  try {
    for (unsigned j = 0; j < jobs; ++j) workers.emplace_back(work);
    for (std::size_t i = 0; i < count; ++i) {
      Slot slot;
      {
        std::unique_lock<std::mutex> lock(mutex);
        madeOne.wait(lock, [&] { return slots[i % window].ready; });
        slot = std::move(slots[i % window]);
        slots[i % window].ready = false;
        taken = i + 1;
      }
      tookOne.notify_one();  // one more item fits in the window
      if (slot.error) std::rethrow_exception(slot.error);
      take(i, slot.result);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_ORDERED_JOBS_H_
