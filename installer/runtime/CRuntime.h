#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/HttpClient.h"
#include "os/Folder.h"
#include "os/System.h"

class InstallJob;

// Makes sure that Access or the Access Runtime is present, installing the
// runtime when it is not.
class CRuntime {
 public:
  CRuntime(net::HttpClient& http, InstallJob& job);
  // Deletes the folder of this run's programs with what is left in it.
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
  // The same into a file of a held folder: the stage's own downloads.
  bool FetchFile(net::HttpClient& http, const std::wstring& url, os::Folder& folder,
                 const std::wstring& name);

 private:
  // The folder that every program of this run is started from, made at its
  // first use inside the installer's own folder in ProgramData and held until
  // destruction; null, with the system's error code, when it cannot be made.
  os::Folder* ProgramFolder(uint32_t& error);
  // Where every program of this run starts: by its full path, in the program
  // folder, with an environment of our own whose TEMP is this run's.
  os::ProcessStart StartOf(const std::wstring& program, const std::wstring& commandLine, int show);
  // CreateProcessW, tried again while the file is held for a moment.
  std::unique_ptr<os::Process> Start(const os::ProcessStart& start, uint32_t& error);
  // The first line of the bitness file is "32".
  bool OfficeIs32Bit();
  // Copies the program from the media's Data folder into the program folder,
  // replacing an earlier copy; false when it is not there (missing on the
  // media, a link, unreadable).
  bool CopyFromMedia(os::Folder& folder, const std::wstring& fileName);
  // Copies an installer from the media, runs it when it verifies and deletes
  // the copy; one that does not verify is reported in the row.
  void RunMediaInstaller(const std::wstring& fileName);

  net::HttpClient& Http_;
  bool LocalMode_ = false;
  std::wstring RuntimeUrl_;
  std::wstring RuntimeX86_;
  std::wstring RuntimeX64_;
  std::wstring MediaDir_;
  InstallJob& Job_;
  // The data folder is held as long as the program folder inside it.
  std::unique_ptr<os::Folder> DataFolder_;
  std::unique_ptr<os::Folder> ProgramFolder_;
  // The programs' TEMP and TMP, inside the program folder (and gone first).
  std::unique_ptr<os::Folder> ProgramTemp_;
};
