#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "os/System.h"

// A file being written into a vector; each step asks its hook whether it may
// succeed, so that tests can fail it.
class FakeFile : public os::WritableFile {
 public:
  FakeFile(std::vector<uint8_t>& target, std::function<bool()> allowWrite,
           std::function<bool()> flush, std::function<bool()> allowClose,
           std::function<void()> onClose)
      : target_(target),
        allowWrite_(std::move(allowWrite)),
        flush_(std::move(flush)),
        allowClose_(std::move(allowClose)),
        onClose_(std::move(onClose)) {}
  ~FakeFile() override {
    if (!closed_) Release();
  }
  void Write(const uint8_t* data, size_t size) override {
    if (!allowWrite_()) throw os::Error(L"ディスクに十分な空き領域がありません。", 112);
    target_.insert(target_.end(), data, data + size);
  }
  void Flush() override {
    if (!flush_()) throw os::Error(L"デバイスが認識できないコマンドを受け取りました。", 22);
  }
  void Truncate() override { target_.clear(); }
  void FlushAndClose() override {
    bool flushed = false;
    try {
      flushed = flush_();
    } catch (...) {
      Release();
      throw;
    }
    Release();
    if (!flushed) throw os::Error(L"デバイスが認識できないコマンドを受け取りました。", 22);
    // Like CloseHandle: the handle is gone either way.
    if (!allowClose_()) throw os::Error(L"遅延書き込みデータが失われました。", 1162);
  }

 private:
  void Release() {
    closed_ = true;
    onClose_();
  }

  std::vector<uint8_t>& target_;
  std::function<bool()> allowWrite_;
  std::function<bool()> flush_;
  std::function<bool()> allowClose_;
  std::function<void()> onClose_;
  bool closed_ = false;
};
