#include "ui/HandOffQueue.h"

namespace ui {

void HandOffQueue::RunOnUiThread(std::function<void()> action, const std::function<void()>& wake) {
  Entry entry{std::move(action), nullptr, false};
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(&entry);
  }
  wake();
  {
    std::unique_lock lock(mutex_);
    doneCv_.wait(lock, [&] { return entry.done; });
  }
  if (entry.error) std::rethrow_exception(entry.error);
}

void HandOffQueue::Serve() {
  for (;;) {
    Entry* entry = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      entry = queue_.front();
      queue_.pop_front();
    }
    try {
      entry->action();
    } catch (...) {
      entry->error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      entry->done = true;
    }
    doneCv_.notify_all();
  }
}

bool HandOffQueue::Empty() {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

}  // namespace ui
