#pragma once

#include <chrono>
#include <cstdint>

namespace net {

// Which byte counts of a response body the client reports as progress. Each
// report becomes a synchronous hand-off to the UI thread and a repaint of the
// bar, so reports follow time rather than the size of the reads: at most one
// per interval while the body arrives, and the last count always, so the bar
// ends where the body ended.
class ProgressPacer {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressPacer(Clock::time_point start, Clock::duration interval);

  // After a read: true when `received` is to be reported now.
  bool Due(int64_t received, Clock::time_point now);
  // At the end of the body, or before a failure is raised: true when bytes
  // arrived since the last report (which this then counts as made).
  bool Pending(int64_t received);

 private:
  Clock::time_point last_;
  Clock::duration interval_;
  int64_t reported_ = 0;
};

}  // namespace net
