/*
 * Tells error codes worth waiting out from the rest; RetryWhileLocked rethrows at once for a code
 * refused here.
 */
#include "installer/folders/LockRetry.h"

namespace lock_retry {

bool IsTransient(uint32_t code) {
  constexpr uint32_t kAccessDenied = 5;       // ERROR_ACCESS_DENIED
  constexpr uint32_t kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
  constexpr uint32_t kLockViolation = 33;     // ERROR_LOCK_VIOLATION
  return code == kAccessDenied || code == kSharingViolation || code == kLockViolation;
}

}  // namespace lock_retry
