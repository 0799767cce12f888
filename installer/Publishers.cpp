#include "installer/Publishers.h"

bool SignedBy(const os::HeldFile& file, const std::wstring& publisher) {
  return publisher.empty() || file.Signer() == publisher;
}

std::unique_ptr<os::HeldFile> HoldIfSignedBy(const std::wstring& path,
                                             const std::wstring& publisher) {
  std::unique_ptr<os::HeldFile> held = os::Sys().HoldIfSigned(path);
  if (held && !SignedBy(*held, publisher)) held.reset();
  return held;
}
