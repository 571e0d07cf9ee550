// Work items run on several threads, their results taken on the calling thread in input order.
#ifndef HL7XML_CLI_IO_ORDERED_JOBS_H_
#define HL7XML_CLI_IO_ORDERED_JOBS_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace hl7xml_cli {

// The processors this process may run on (its affinity, where the system tells it); at least 1.
unsigned AvailableCores();

// Items that one thread adds while others read them: at(i) waits until item i is there or no
// more will come. Items never move once added. With a capacity, add waits once that many items
// are held until half of them are released, and release(i) lets go of the items up to i (taken
// in order): the feed then holds a few items at a time, not the whole input. A RunInOrder over
// it needs a window of at most half the capacity: every item it may ask for is then held.
template <typename Item>
class ItemFeed {
 public:
  explicit ItemFeed(std::size_t capacity = std::numeric_limits<std::size_t>::max())
      : capacity_(capacity > 0 ? capacity : 1) {}

  // False, the item dropped, once the feed was closed.
  bool add(Item&& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (items_.size() >= capacity_) {
      released_.wait(lock, [&] { return closed_ || items_.size() <= capacity_ / 2; });
    }
    if (closed_) return false;
    items_.push_back(std::move(item));
    arrived_.notify_all();
    return true;
  }
  // No more items come; failure is thrown by rethrowFailure.
  void finish(std::exception_ptr failure = nullptr) {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    failure_ = std::move(failure);
    arrived_.notify_all();
  }
  // No more items are wanted: add returns false from now on, also while it waits.
  void close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    released_.notify_all();
  }
  // Item i, or null when the feed finished with fewer items. i must not have been released.
  const Item* at(std::size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [&] { return i < first_ + items_.size() || done_; });
    return i < first_ + items_.size() ? &items_[i - first_] : nullptr;
  }
  // Items up to i are no longer read. A feeder waiting for room is woken once half the
  // capacity is free, so that it adds items in runs rather than one per release.
  void release(std::size_t i) {
    const std::lock_guard<std::mutex> lock(mutex_);
    while (first_ <= i && !items_.empty()) {
      items_.pop_front();
      ++first_;
    }
    if (items_.size() <= capacity_ / 2) released_.notify_all();
  }
  // How many items the feed had in all, once it has finished; 0 before.
  std::size_t totalOnceFinished() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return done_ ? first_ + items_.size() : 0;
  }
  void rethrowFailure() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_, released_;
  std::deque<Item> items_;  // items first_, first_ + 1, ...
  std::size_t first_ = 0;
  std::size_t capacity_;
  bool done_ = false;
  bool closed_ = false;
  std::exception_ptr failure_;
};

// Calls make(item) for every item that item(0), item(1), ... give (up to the first null) on
// jobs threads, the calling one among them, and take(i, result) on the calling thread for i = 0,
// 1, ... in order, as soon as each is made: what take sees is what a loop of make and take would
// give. item may wait for its item and is called from every thread. At most a window of results
// waits at a time (jobs * 32 unless given), and only items below the last taken one plus the
// window are asked for. An exception of make
// is thrown here when its item's turn comes; one of take stops the workers and is thrown too.
template <typename Item, typename Result>
void RunInOrder(unsigned jobs, const std::function<const Item*(std::size_t)>& item,
                const std::function<Result(const Item&)>& make,
                const std::function<void(std::size_t, Result&)>& take, std::size_t window = 0) {
  if (jobs <= 1) {
    for (std::size_t i = 0; const Item* next = item(i); ++i) {
      Result result = make(*next);
      take(i, result);
    }
    return;
  }
  struct Slot {
    bool ready = false;
    Result result;
    std::exception_ptr error;
  };
  // Room for a slow item to be overtaken by many: the others go on meanwhile.
  if (window == 0) window = std::size_t{jobs} * 32;
  std::vector<Slot> slots(window);
  std::mutex mutex;
  std::condition_variable madeOne, tookOne;
  std::size_t next = 0;                                       // the next item a thread claims
  std::size_t taken = 0;                                      // the items take has had
  std::size_t end = std::numeric_limits<std::size_t>::max();  // no item from here on, once known
  bool stop = false;
  const auto mayClaim = [&] { return !stop && next < end && next < taken + window; };
  // Makes the claimed item i into its slot: called and returning with the lock held.
  const auto makeClaimed = [&](std::unique_lock<std::mutex>& lock, std::size_t i) {
    lock.unlock();
    const Item* claimed = item(i);
    Slot made;
    if (claimed != nullptr) {
      try {
        made.result = make(*claimed);
      } catch (...) {
        made.error = std::current_exception();
      }
    }
    made.ready = true;
    lock.lock();
    if (claimed == nullptr) {
      end = std::min(end, i);
      tookOne.notify_all();  // the workers stop claiming
      return;
    }
    slots[i % window] = std::move(made);
    // Only the calling thread waits for made items, and only for the one after the last it took.
    if (i == taken) madeOne.notify_one();
  };
  const auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      tookOne.wait(lock, [&] { return stop || next >= end || next < taken + window; });
      if (stop || next >= end) return;
      makeClaimed(lock, next++);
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
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    for (std::size_t i = 0; item(i) != nullptr; ++i) {
      Slot slot;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // While its next result is not there, the calling thread makes further ones: it is one
        // of the jobs, and no thread waits for a CPU to take the results.
        while (!slots[i % window].ready) {
          if (mayClaim()) {
            makeClaimed(lock, next++);
          } else {
            madeOne.wait(lock);
          }
        }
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

#endif  // HL7XML_CLI_IO_ORDERED_JOBS_H_
