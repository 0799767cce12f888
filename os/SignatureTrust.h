#pragma once

#include <cstdint>

namespace os {

// What the system said of a program's signature: WinVerifyTrust's result and
// the trust error bits of the signer's chain (CERT_TRUST_STATUS's
// dwErrorStatus), revocation checked for every certificate but the root.
struct TrustFindings {
  uint32_t status = 0;  // 0 (ERROR_SUCCESS) or an HRESULT
  uint32_t chainErrors = 0;
};

enum class TrustVerdict {
  Trusted,
  // Trusted, though whether a certificate was revoked could not be learnt
  // (no network on a CD install, a CA that names no revocation list).
  TrustedRevocationUnknown,
  Revoked,
  Untrusted,
};

// A revoked certificate refuses the program. Revocation that could not be
// checked lets it through only when nothing else is wrong with the chain.
TrustVerdict JudgeTrust(const TrustFindings& findings);

// The values of the system's headers that the judgement reads.
namespace trust {
inline constexpr uint32_t kCertERevoked = 0x800B010C;             // CERT_E_REVOKED
inline constexpr uint32_t kCryptERevoked = 0x80092010;            // CRYPT_E_REVOKED
inline constexpr uint32_t kCertERevocationFailure = 0x800B010E;   // CERT_E_REVOCATION_FAILURE
inline constexpr uint32_t kCryptENoRevocationCheck = 0x80092012;  // CRYPT_E_NO_REVOCATION_CHECK
inline constexpr uint32_t kCryptERevocationOffline = 0x80092013;  // CRYPT_E_REVOCATION_OFFLINE
inline constexpr uint32_t kIsRevoked = 0x00000004;                // CERT_TRUST_IS_REVOKED
inline constexpr uint32_t kRevocationStatusUnknown =
    0x00000040;  // CERT_TRUST_REVOCATION_STATUS_UNKNOWN
inline constexpr uint32_t kIsOfflineRevocation = 0x01000000;  // CERT_TRUST_IS_OFFLINE_REVOCATION
}  // namespace trust

}  // namespace os
