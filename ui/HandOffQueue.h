#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace ui {

// Actions that other threads hand to the UI thread. The lock guards only the
// queue itself, never a running action, so an action may show a modal box
// whose loop serves further entries.
class HandOffQueue {
 public:
  // Any thread but the UI thread: queue, let wake() rouse the UI thread, and
  // block until the action has run; the action's exception is raised here.
  void RunOnUiThread(std::function<void()> action, const std::function<void()>& wake);
  // UI thread: runs queued actions one at a time, first in first out.
  void Serve();
  bool Empty();

 private:
  struct Entry {
    std::function<void()> action;
    std::exception_ptr error;
    bool done = false;
  };
  std::mutex mutex_;
  std::condition_variable doneCv_;
  std::deque<Entry*> queue_;
};

}  // namespace ui
