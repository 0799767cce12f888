#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/HttpClient.h"
#include "os/System.h"

class TThreadAppData;

// Makes sure that Access or the Access Runtime is present, installing the
// runtime when it is not.
class CRuntime {
 public:
  CRuntime(net::HttpClient& http, TThreadAppData& worker);
  // Deletes the folder of this run's downloads with what is left in it.
  ~CRuntime();

  void InstallFromServer();
  void InstallFromMedia();

  bool IsWindows64();
  bool IsAccessInRegistry();
  bool IsAccessReportedByProbe();
  bool StartProcessAndWait(const std::wstring& path, const std::wstring& arguments, bool wait);
  bool DownloadAndRunInstaller(net::HttpClient& http, const std::wstring& folderUrl,
                               const std::wstring& fileName);
  bool RunInstaller(const std::wstring& path);
  bool FetchFile(net::HttpClient& http, const std::wstring& url, const std::wstring& destination);

 private:
  // The folder of this run's downloads, with a trailing backslash, made at
  // its first use; empty, with the system's error code, when it cannot be made.
  std::wstring DownloadFolder(uint32_t& error);

  net::HttpClient& Http_;
  bool LocalMode_ = false;
  std::wstring RuntimeUrl_;
  std::wstring RuntimeX86_;
  std::wstring RuntimeX64_;
  std::wstring MediaDir_;
  TThreadAppData& Worker_;
  std::unique_ptr<os::RunFolder> RunFolder_;
};
