/*
 * Decides which byte counts are reported, comparing each with the last reported one.
 */
#include "net/ProgressPacer.h"

namespace net {

ProgressPacer::ProgressPacer(Clock::time_point start, Clock::duration interval)
    : last_(start), interval_(interval) {}

bool ProgressPacer::Due(int64_t received, Clock::time_point now) {
  if (received == reported_ || now - last_ < interval_) return false;
  last_ = now;
  reported_ = received;
  return true;
}

// Ignores the interval; a body of zero bytes gives false, as reported_ starts at 0.
bool ProgressPacer::Pending(int64_t received) {
  if (received == reported_) return false;
  reported_ = received;
  return true;
}

}  // namespace net
