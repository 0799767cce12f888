// Cost of one UI hand-off (Synchronize) against the cheapest possible
// round trip between two threads: a condition-variable ping-pong.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ui/Application.h"
#include "ui/Thread.h"
#include "ui/headless/HeadlessPlatform.h"

namespace {

// Two benchmarks make the same number of round trips per iteration and report them as items, so
// their rates compare directly. In the first, a worker thread issues the hand-offs one after
// another while the benchmark's thread is in WaitFor; in the second, two threads take turns on one
// mutex and one condition variable. Starting and joining the second thread is timed in both,
// spread over all the trips of an iteration.
class RoundTrips : public ui::TThread {
 public:
  explicit RoundTrips(int64_t count) : count_(count) {}
  // Waits here because Execute and count_ belong to this class and are gone once the base
  // destructor runs.
  ~RoundTrips() override { StopAndWait(); }

 protected:
  void Execute() override {
    int64_t served = 0;
    for (int64_t i = 0; i < count_; ++i) Synchronize([&served] { ++served; });
    benchmark::DoNotOptimize(served);
  }

 private:
  int64_t count_;
};

void BM_Synchronize(benchmark::State& state) {
  ui::TApplication app(std::make_unique<ui::HeadlessPlatform>());
  app.Initialize();
  const int64_t count = state.range(0);
  for (auto _ : state) {
    RoundTrips worker(count);
    worker.Start();
    worker.WaitFor();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_ConditionVariablePingPong(benchmark::State& state) {
  const int64_t count = state.range(0);
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable cv;
    int64_t ping = 0;
    int64_t pong = 0;
    std::thread other([&] {
      for (int64_t i = 1; i <= count; ++i) {
        std::unique_lock lock(mutex);
        // The number in the predicate keeps the turns in step: a ping set before this wait begins
        // is still seen, and an old one does not pass. The other side is the only possible waiter
        // at each notify_one, so one condition variable serves both directions.
        cv.wait(lock, [&] { return ping == i; });
        pong = i;
        cv.notify_one();
      }
    });
    for (int64_t i = 1; i <= count; ++i) {
      std::unique_lock lock(mutex);
      ping = i;
      cv.notify_one();
      cv.wait(lock, [&] { return pong == i; });
    }
    other.join();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Real time, because the calling thread sleeps through much of each trip and its own CPU time
// would miss that.
BENCHMARK(BM_Synchronize)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConditionVariablePingPong)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
