#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os/ShellLinkApi.h"

// A shell link object behind the COM seam. Every call is logged in order, each
// result can be set, and references are counted per interface so tests can
// see leaks and double releases.
class FakeShellLinks : public os::ShellLinkApi {
 public:
  FakeShellLinks();
  ~FakeShellLinks() override;

  os::HResult coInitializeResult = os::kSFalse;
  os::HResult createResult = os::kSOk;
  os::HResult queryResult = os::kSOk;
  os::HResult saveResult = os::kSOk;

  std::vector<std::wstring> log;
  int linkReferences = 0;     // IShellLinkW references handed out and not given back
  int persistReferences = 0;  // IPersistFile references likewise
  int overReleases = 0;       // Release without a reference held

  os::HResult CoInitialize() override;
  void CoUninitialize() override;
  os::HResult CreateShellLink(os::ShellLink*& out) override;

 private:
  class Link;
  class Persist;
  friend class Link;
  friend class Persist;

  std::unique_ptr<Link> link_;
  std::unique_ptr<Persist> persist_;
};

// Installs the shell link services for the lifetime of a test.
class ScopedShellLinks {
 public:
  explicit ScopedShellLinks(os::ShellLinkApi& api) { os::SetShellLinks(&api); }
  ~ScopedShellLinks() { os::SetShellLinks(nullptr); }
};
