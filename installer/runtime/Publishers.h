#pragma once

#include <memory>
#include <string>

#include "os/System.h"

#if !defined(MORIVANE_RUNTIME_SIGNER) || !defined(MORIVANE_PROBE_SIGNER)
#error "MORIVANE_RUNTIME_SIGNER and MORIVANE_PROBE_SIGNER must be defined by the build"
#endif

// The publishers whose signature a downloaded program must carry besides a
// trusted chain: the common name of the signing certificate's subject, which
// stays the same when the publisher's certificate is renewed.
inline constexpr const wchar_t* kRuntimePublisher = MORIVANE_RUNTIME_SIGNER;
inline constexpr const wchar_t* kProbePublisher = MORIVANE_PROBE_SIGNER;
// The publisher setting that accepts any publisher whose chain is trusted,
// for a vendor without a certificate of its own.
inline constexpr const wchar_t* kAnyTrustedPublisher = L"ANY-TRUSTED-PUBLISHER";

// Whether a verified file's signer is the expected publisher; an empty
// publisher expects none, so nobody passes.
bool SignedBy(const os::HeldFile& file, const std::wstring& publisher);

// The file, held, when its signature verifies and names the publisher; null
// otherwise, as for an unsigned file.
std::unique_ptr<os::HeldFile> HoldIfSignedBy(const std::wstring& path,
                                             const std::wstring& publisher);
