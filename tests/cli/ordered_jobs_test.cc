// RunInOrder: results taken in input order whatever the jobs, failures thrown at their turn.
#include "ordered_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using hl7xml_cli::RunInOrder;

struct Ran {
  std::vector<int> taken;
  std::set<std::thread::id> makers;
  std::string failure;
};

// Squares 0..count-1 on jobs threads; item failAt throws in make, item takeFails in take.
Ran Squares(unsigned jobs, int count, int failAt = -1, int takeFails = -1) {
  std::vector<int> items(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) items[static_cast<std::size_t>(i)] = i;
  Ran run;
  std::mutex makersMutex;
  try {
    RunInOrder<int, int>(
        jobs, [&](std::size_t i) { return i < items.size() ? &items[i] : nullptr; },
        [&](const int& item) {
          {
            const std::lock_guard<std::mutex> lock(makersMutex);
            run.makers.insert(std::this_thread::get_id());
          }
          // Early items are slow, so that later ones are made before them.
          if (item % 17 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          if (item == failAt) throw std::runtime_error("make " + std::to_string(item));
          return item * item;
        },
        [&](std::size_t i, int& result) {
          if (static_cast<int>(i) == takeFails)
            throw std::runtime_error("take " + std::to_string(i));
          run.taken.push_back(result);
        });
  } catch (const std::runtime_error& error) {
    run.failure = error.what();
  }
  return run;
}

std::vector<int> SquaresUpTo(int count) {
  std::vector<int> squares;
  for (int i = 0; i < count; ++i) squares.push_back(i * i);
  return squares;
}

TEST(RunInOrder, ResultsInInputOrderWhateverTheJobs) {
  struct Row {
    unsigned jobs;
    int count;
  } rows[] = {{1, 300}, {2, 300}, {4, 300}, {7, 300}, {4, 0}, {4, 1}, {16, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.jobs) + " jobs, " + std::to_string(row.count) + " items");
    const Ran run = Squares(row.jobs, row.count);
    EXPECT_EQ(run.taken, SquaresUpTo(row.count));
    EXPECT_EQ(run.failure, "");
    EXPECT_LE(run.makers.size(), std::max(row.jobs, 1u));
  }
}

// The calling thread makes items too: jobs threads in all, not jobs beside it.
TEST(RunInOrder, CallingThreadIsOneOfTheJobs) {
  const Ran run = Squares(2, 300);
  EXPECT_EQ(run.makers.size(), 2u);
  EXPECT_EQ(run.makers.count(std::this_thread::get_id()), 1u);
}

// A failure of make is thrown when its item's turn comes: every earlier result is taken first.
TEST(RunInOrder, FailuresAtTheirTurn) {
  for (unsigned jobs : {1u, 2u, 4u}) {
    SCOPED_TRACE(jobs);
    const Ran made = Squares(jobs, 300, 150);
    EXPECT_EQ(made.failure, "make 150");
    EXPECT_EQ(made.taken, SquaresUpTo(150));
    const Ran took = Squares(jobs, 300, -1, 40);
    EXPECT_EQ(took.failure, "take 40");
    EXPECT_EQ(took.taken, SquaresUpTo(40));
  }
}

// A feed of a few items, fed from a thread of its own and let go of as the results are taken:
// every item is taken in order, the feed never holds more than its capacity, and the run ends.
TEST(ItemFeed, BoundedFeedKeepsUpWithTheWindowOfTheRun) {
  for (unsigned jobs : {1u, 2u, 5u}) {
    SCOPED_TRACE(jobs);
    const std::size_t capacity = std::size_t{jobs} * 4;
    hl7xml_cli::ItemFeed<int> feed(capacity);
    std::mutex heldMutex;
    std::size_t added = 0, released = 0, mostHeld = 0;
    std::thread feeder([&] {
      for (int i = 0; i < 500; ++i) {
        int item = i;
        if (!feed.add(std::move(item))) break;
        const std::lock_guard<std::mutex> lock(heldMutex);
        ++added;
        mostHeld = std::max(mostHeld, added - released);
      }
      feed.finish();
    });
    std::vector<int> taken;
    RunInOrder<int, int>(
        jobs, [&](std::size_t i) { return feed.at(i); }, [](const int& item) { return item; },
        [&](std::size_t i, int& result) {
          taken.push_back(result);
          feed.release(i);
          const std::lock_guard<std::mutex> lock(heldMutex);
          released = i + 1;
        },
        capacity / 2);
    feeder.join();
    ASSERT_EQ(taken.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(taken[static_cast<std::size_t>(i)], i);
    EXPECT_LE(mostHeld, capacity + 1);  // counted just after an add, before the release
  }
}

// A closed feed stops a feeder that waits for room.
TEST(ItemFeed, CloseStopsAFeederWaitingForRoom) {
  hl7xml_cli::ItemFeed<int> feed(1);
  int first = 1, second = 2;
  ASSERT_TRUE(feed.add(std::move(first)));
  std::thread feeder([&] { EXPECT_FALSE(feed.add(std::move(second))); });
  feed.close();
  feeder.join();
}

}  // namespace
