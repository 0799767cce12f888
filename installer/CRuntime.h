#pragma once

#include <string>

#include "net/HttpClient.h"

class TThreadAppData;

// Makes sure that Access or the Access Runtime is present, installing the
// runtime when it is not.
class CRuntime {
 public:
  CRuntime(net::HttpClient& http, TThreadAppData& worker);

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
  net::HttpClient& Http_;
  bool LocalMode_ = false;
  std::wstring RuntimeUrl_;
  std::wstring RuntimeX86_;
  std::wstring RuntimeX64_;
  std::wstring MediaDir_;
  TThreadAppData& Worker_;
};
