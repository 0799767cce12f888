#pragma once

#include <string>

#include "os/ShellLinkApi.h"

// Owns one shell link object through its IShellLinkW and IPersistFile and
// writes it as a shortcut file. COM failures are shown in a message box and
// leave the instance unusable: every call then does nothing.
class CShellLink {
 public:
  CShellLink();
  ~CShellLink();
  CShellLink(const CShellLink&) = delete;
  CShellLink& operator=(const CShellLink&) = delete;

  void CreateShortcut(const std::wstring& linkPath, const std::wstring& targetPath,
                      const std::wstring& arguments, const std::wstring& iconPath);

 private:
  os::ShellLink* ShellLink_ = nullptr;
  os::PersistFile* PersistFile_ = nullptr;
  os::ShellLinkApi& Com_;
  // Only a successful CoInitialize is balanced by CoUninitialize.
  bool ComStarted_ = false;
};
