/*
 * Decides whether a program's signature and publisher are accepted, logs the verdict, and hands
 * the hold to the caller to keep while the program runs.
 */
#include "installer/runtime/Publishers.h"

#include <optional>

#include "installer/log/InstallLog.h"

bool SignedBy(const os::HeldFile& file, const std::wstring& publisher) {
  if (publisher == kAnyTrustedPublisher) return true;
  return !publisher.empty() && file.Signer() == publisher;
}

std::unique_ptr<os::HeldFile> HoldIfSignedBy(const std::wstring& path,
                                             const std::wstring& publisher) {
  std::unique_ptr<os::HeldFile> held = os::Sys().HoldIfSigned(path);
  if (!held) {
    install_log::Signature(path, std::nullopt, false);
    return held;
  }
  const std::wstring signer = held->Signer();
  const bool accepted = SignedBy(*held, publisher);
  install_log::Signature(path, signer, accepted, held->RevocationChecked());
  // Rejection ends the hold here, after the log has used it, so that the caller can delete the
  // file.
  if (!accepted) held.reset();
  return held;
}
