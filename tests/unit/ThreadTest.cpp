#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ui/Application.h"
#include "ui/Error.h"
#include "ui/Thread.h"
#include "ui/headless/HeadlessPlatform.h"

namespace {

class LambdaThread : public ui::TThread {
 public:
  explicit LambdaThread(std::function<void(LambdaThread&)> job) : job_(std::move(job)) {}
  ~LambdaThread() override { StopAndWait(); }
  using ui::TThread::Terminated;

 protected:
  void Execute() override { job_(*this); }

 private:
  std::function<void(LambdaThread&)> job_;
};

class ThreadTest : public ::testing::Test {
 protected:
  ThreadTest() {
    auto platform = std::make_unique<ui::HeadlessPlatform>();
    headless = platform.get();
    app = std::make_unique<ui::TApplication>(std::move(platform));
    app->Initialize();
  }
  ui::HeadlessPlatform* headless;
  std::unique_ptr<ui::TApplication> app;
};

TEST_F(ThreadTest, HandOffsRunOnTheUiThreadInQueueOrder) {
  std::vector<int> order;
  std::vector<bool> onUi;
  LambdaThread worker([&](LambdaThread& self) {
    for (int i = 0; i < 50; ++i)
      self.Synchronize([&, i] {
        order.push_back(i);
        onUi.push_back(app->OnUiThread());
      });
  });
  worker.Start();
  worker.WaitFor();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  for (bool ui : onUi) EXPECT_TRUE(ui);
}

TEST_F(ThreadTest, ExceptionOfAnActionIsRaisedInTheWorker) {
  std::wstring caught;
  LambdaThread worker([&](LambdaThread& self) {
    try {
      self.Synchronize([] { throw ui::Exception(L"grid failed"); });
    } catch (const ui::Exception& e) {
      caught = e.Message();
    }
  });
  worker.Start();
  worker.WaitFor();
  EXPECT_EQ(caught, L"grid failed");
}

TEST_F(ThreadTest, ExceptionEscapingTheJobIsKeptAndCompletionStillRuns) {
  int completions = 0;
  LambdaThread worker([](LambdaThread&) { throw std::runtime_error("boom"); });
  worker.OnTerminate = [&](ui::TThread*) { ++completions; };
  worker.Start();
  worker.WaitFor();
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(worker.FatalException() != nullptr);
}

TEST_F(ThreadTest, DestroyedBeforeStartRunsNoJobButEndsItsProcedure) {
  bool ran = false;
  int completions = 0;
  bool terminatedSeen = false;
  {
    LambdaThread worker([&](LambdaThread&) { ran = true; });
    worker.OnTerminate = [&](ui::TThread* sender) {
      ++completions;
      terminatedSeen = static_cast<LambdaThread*>(sender)->Terminated();
    };
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(terminatedSeen);
}

TEST_F(ThreadTest, OnTerminateRunsOnceOnTheUiThreadBeforeFinished) {
  std::atomic<int> completions = 0;
  bool finishedDuringCompletion = true;
  bool onUi = false;
  LambdaThread worker([](LambdaThread&) {});
  worker.OnTerminate = [&](ui::TThread* sender) {
    ++completions;
    finishedDuringCompletion = sender->Finished();
    onUi = app->OnUiThread();
  };
  worker.Start();
  worker.WaitFor();
  EXPECT_EQ(completions.load(), 1);
  EXPECT_FALSE(finishedDuringCompletion);
  EXPECT_TRUE(onUi);
  EXPECT_TRUE(worker.Finished());
}

TEST_F(ThreadTest, DestructionWhileTheWorkerWaitsInAHandOffDoesNotDeadlock) {
  std::atomic<bool> inHandOff = false;
  int served = 0;
  auto worker = std::make_unique<LambdaThread>([&](LambdaThread& self) {
    while (!self.Terminated()) {
      inHandOff = true;
      self.Synchronize([&] { ++served; });
    }
  });
  worker->Start();
  ASSERT_TRUE(headless->ServeUntil([&] { return inHandOff.load(); }));
  worker.reset();  // sets Terminated, serves the pending hand-off, joins
  EXPECT_GE(served, 1);
}

TEST_F(ThreadTest, StartTwiceIsRefused) {
  LambdaThread worker([](LambdaThread&) {});
  worker.Start();
  EXPECT_THROW(worker.Start(), ui::Exception);
}

TEST_F(ThreadTest, TerminateDoesNotInterruptTheJob) {
  std::atomic<bool> entered = false;
  std::atomic<bool> release = false;
  std::atomic<bool> sawStop = false;
  LambdaThread worker([&](LambdaThread& self) {
    entered = true;
    while (!release) std::this_thread::yield();
    sawStop = self.Terminated();
  });
  worker.Start();
  while (!entered) std::this_thread::yield();
  worker.Terminate();
  EXPECT_FALSE(worker.Finished());
  release = true;
  worker.WaitFor();
  EXPECT_TRUE(sawStop);
}

}  // namespace
