#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/exception.h"
#include "platform/main_thread.h"

namespace platform {
namespace {

class Worker : public TThread {
 public:
  explicit Worker(std::function<void(Worker&)> body) : body_(std::move(body)) {}
  ~Worker() override { WaitFor(); }
  using TThread::Queue;
  using TThread::Synchronize;
  using TThread::Terminated;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(Worker&)> body_;
};

TEST(Thread, SynchronizeRunsOnTheMainThreadAndWaits) {
  BindMainThread();
  std::vector<int> order;
  std::atomic<bool> ranOnMain{true};
  Worker worker([&](Worker& self) {
    for (int i = 0; i < 100; ++i) {
      self.Synchronize([&, i] {
        ranOnMain = ranOnMain && IsMainThread();
        order.push_back(i);
      });
    }
  });
  EXPECT_TRUE(order.empty());  // created suspended
  worker.Start();
  worker.WaitFor();
  EXPECT_TRUE(worker.Finished());
  EXPECT_TRUE(ranOnMain);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(Thread, QueuedCallsRunInOrderWithoutWaiting) {
  BindMainThread();
  std::vector<int> order;
  Worker worker([&](Worker& self) {
    self.Queue([&] { order.push_back(1); });
    self.Queue([&] { order.push_back(2); });
    self.Synchronize([&] { order.push_back(3); });
  });
  worker.Start();
  worker.WaitFor();
  PumpMainThread();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Calls for the next pump must not wake the loop (a download would wake it with every chunk),
// yet a later waking call must still wake it, and run after them.
TEST(Thread, CallsForTheNextPumpWakeNobodyAndKeepTheirPlace) {
  BindMainThread();
  PumpMainThread();
  std::atomic<int> wakes{0};
  SetMainThreadWakeHook([&] { ++wakes; });
  std::vector<int> order;
  QueueForNextPump([&] { order.push_back(1); });
  QueueForNextPump([&] { order.push_back(2); });
  EXPECT_EQ(wakes, 0);
  Queue([&] { order.push_back(3); });
  Queue([&] { order.push_back(4); });
  EXPECT_EQ(wakes, 1);  // one wake-up serves until the queue is drained
  PumpMainThread();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));

  QueueForNextPump([&] { order.push_back(5); });
  Worker worker([&](Worker& self) { self.Synchronize([&] { order.push_back(6); }); });
  worker.Start();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (wakes < 2 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  EXPECT_EQ(wakes, 2) << "a waiting call behind one for the next pump did not wake the loop";
  worker.WaitFor();
  SetMainThreadWakeHook(nullptr);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(Thread, ExceptionsOfSynchronizedCallsReachTheCallerAndEscapingOnesAreKept) {
  BindMainThread();
  std::atomic<bool> caught{false};
  Worker worker([&](Worker& self) {
    try {
      self.Synchronize([] { throw Exception("on main"); });
    } catch (const Exception&) {
      caught = true;
    }
    throw Exception("escaped");
  });
  worker.Start();
  worker.WaitFor();
  EXPECT_TRUE(caught);
  ASSERT_TRUE(worker.FatalException());
  EXPECT_THROW(std::rethrow_exception(worker.FatalException()), Exception);
}

TEST(Thread, DestructionRaisesTheStopRequest) {
  BindMainThread();
  std::atomic<bool> sawStop{false};
  {
    Worker worker([&](Worker& self) {
      while (!self.Terminated()) std::this_thread::yield();
      sawStop = true;
    });
    worker.Start();
    worker.Terminate();
  }
  EXPECT_TRUE(sawStop);
}

}  // namespace
}  // namespace platform
