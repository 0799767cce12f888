#include "ui/Thread.h"

#include "ui/Application.h"
#include "ui/Error.h"

namespace ui {

TThread::TThread() : thread_([this] { Procedure(); }) {}

TThread::~TThread() {
  StopAndWait();
  if (thread_.joinable()) thread_.join();
}

void TThread::Start() {
  std::lock_guard lock(mutex_);
  if (startRequested_) throw Exception(L"Cannot call Start on a running or suspended thread");
  startRequested_ = true;
  cv_.notify_all();
}

void TThread::Procedure() {
  {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return startRequested_; });
    begun_ = true;
  }
  cv_.notify_all();
  if (!Terminated()) {
    try {
      Execute();
    } catch (...) {
      fatal_ = std::current_exception();
    }
  }
  if (OnTerminate) {
    try {
      Synchronize([this] { OnTerminate(this); });
    } catch (...) {
      if (!fatal_) fatal_ = std::current_exception();
    }
  }
  finished_.store(true);
  if (Application) Application->GetPlatform().Wake();
}

void TThread::WaitFor() {
  if (Application && Application->OnUiThread()) {
    Application->GetPlatform().WaitServing([this] { return Finished(); });
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TThread::Synchronize(const std::function<void()>& action) {
  Synchronize(this, action);
}

void TThread::Synchronize(TThread*, const std::function<void()>& action) {
  if (!Application || Application->OnUiThread()) {
    action();
    return;
  }
  Platform& platform = Application->GetPlatform();
  Application->HandOffs().RunOnUiThread(action, [&platform] { platform.Wake(); });
}

void TThread::StopAndWait() {
  if (Finished()) {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    return;
  }
  Terminate();
  {
    std::unique_lock lock(mutex_);
    if (!startRequested_) {
      startRequested_ = true;
      cv_.notify_all();
    }
    cv_.wait(lock, [this] { return begun_; });
  }
  WaitFor();
}

}  // namespace ui
