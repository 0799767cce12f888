#include "os/SignatureTrust.h"

namespace os {

TrustVerdict JudgeTrust(const TrustFindings& findings) {
  using namespace trust;
  const uint32_t status = findings.status;
  if (status == kCertERevoked || status == kCryptERevoked || (findings.chainErrors & kIsRevoked))
    return TrustVerdict::Revoked;
  const bool unknownStatus = status == kCertERevocationFailure ||
                             status == kCryptENoRevocationCheck ||
                             status == kCryptERevocationOffline;
  constexpr uint32_t kUnknownBits = kRevocationStatusUnknown | kIsOfflineRevocation;
  if ((status != 0 && !unknownStatus) || (findings.chainErrors & ~kUnknownBits))
    return TrustVerdict::Untrusted;
  if (unknownStatus || (findings.chainErrors & kUnknownBits))
    return TrustVerdict::TrustedRevocationUnknown;
  return TrustVerdict::Trusted;
}

}  // namespace os
