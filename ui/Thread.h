#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace ui {

class TThread;
using TThreadNotifyEvent = std::function<void(TThread* sender)>;

// A thread that exists from construction but runs nothing until Start. Its
// procedure runs Execute unless a stop was requested, then OnTerminate on the
// UI thread, then counts as finished. The object always outlives its thread:
// its owner destroys it, never the thread itself.
class TThread {
 public:
  TThread();
  // Derived classes call StopAndWait() first in their own destructor, so that
  // their members outlive the job.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  bool Finished() const { return finished_.load(); }
  // On the UI thread it keeps serving hand-offs while it waits.
  void WaitFor();
  // Runs the action on the UI thread and waits for it; its exception is
  // raised again here. On the UI thread the action runs at once.
  void Synchronize(const std::function<void()>& action);
  // The same hand-off for code that runs on some worker thread without
  // holding its thread object (such as the HTTP client's progress events).
  static void Synchronize(TThread* thread, const std::function<void()>& action);

  TThreadNotifyEvent OnTerminate;
  // What escaped Execute, kept and never raised again.
  std::exception_ptr FatalException() const { return fatal_; }

 protected:
  virtual void Execute() = 0;
  // Sets Terminated, lets a never-started thread run its (empty) procedure,
  // and waits for the end. Safe to call more than once.
  void StopAndWait();

 private:
  void Procedure();

  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool startRequested_ = false;
  bool begun_ = false;
  std::exception_ptr fatal_;
  std::thread thread_;
};

}  // namespace ui
