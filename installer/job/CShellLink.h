#pragma once

#include <string>

#include "os/ShellLinkApi.h"

class JobFrontEnd;

// Owns one shell link object through its IShellLinkW and IPersistFile and
// writes it as a shortcut file. COM failures are told through the front end and
// leave the instance unusable: every call then does nothing.
class CShellLink {
 public:
  explicit CShellLink(JobFrontEnd& frontEnd);
  ~CShellLink();
  CShellLink(const CShellLink&) = delete;
  CShellLink& operator=(const CShellLink&) = delete;

  void CreateShortcut(const std::wstring& linkPath, const std::wstring& targetPath,
                      const std::wstring& arguments, const std::wstring& iconPath);

 private:
  os::ShellLink* ShellLink_ = nullptr;
  os::PersistFile* PersistFile_ = nullptr;
  os::ShellLinkApi& Com_;
  JobFrontEnd& FrontEnd_;
  // Only a successful CoInitialize is balanced by CoUninitialize.
  bool ComStarted_ = false;
};
