#pragma once

#include <exception>
#include <functional>
#include <string>

#include "installer/job/InstallJob.h"
#include "installer/job/JobFrontEnd.h"
#include "net/HttpClient.h"
#include "os/Folder.h"
#include "ui/Thread.h"

// The installer's one background thread: it fills the status board and runs
// the file stage, then the Access runtime stage. It tells and asks only
// through its front end.
class TThreadAppData : public ui::TThread {
 public:
  TThreadAppData(net::HttpClient& http, JobFrontEnd& frontEnd);
  ~TThreadAppData() override;

  void SetAccountCode(const std::wstring& accountCode);
  void SetOnTerminate(ui::TThreadNotifyEvent handler);
  bool GetTerminated() const { return Terminated(); }
  // The worker's own stop or one that the front end was asked for.
  bool StopRequested() const { return Job_.StopRequested(); }
  // What the stages share, and the rows and answers as they stand.
  InstallJob& Job() { return Job_; }

  // The status board; each returns once the front end shows it.
  void SetStatus(const std::wstring& rowName, const std::wstring& status) {
    Job_.SetStatus(rowName, status);
  }
  void AddStatusRow(const std::wstring& line) { Job_.AddStatusRow(line); }

  // One URL into one file, all or nothing; on failure the row shows the error.
  bool FetchFile(const std::wstring& rowName, const std::wstring& url,
                 const std::wstring& destination);

  // Server download mode.
  void DownloadAppFiles(const std::wstring& accountCode);
  void DownloadItems(const std::wstring& accountCode);
  bool DownloadItem(const std::wstring& rowName, const std::wstring& url,
                    const std::wstring& destination);
  bool DownloadWithStatus(const std::wstring& rowName, const std::wstring& url,
                          const std::wstring& destination);
  // The folder below the parent with the security asked for, held: made, or
  // taken over, or made anew after what stood there was moved aside
  // (MakeOrTakeFolder). Throws os::Error (kErrorLinkRefused for a link).
  std::unique_ptr<os::Folder> EnsureFolder(os::Folder& parent, const std::wstring& name,
                                           os::FolderSecurity security);
  // Makes or takes over the install root's two folders and holds them until
  // ReleaseInstallFolders; the database of an install folder that was moved
  // aside is copied into the new one. False when that failed: for a link or
  // a folder that cannot be moved aside, with the reason in the row "Icon";
  // otherwise with the system's text in InstallFolderError().
  bool EnsureInstallFolders();
  // Called once the completion handler has returned (the shortcut step
  // checks its target through the held install folder), or by the destructor.
  void ReleaseInstallFolders();
  // The held install folder, or null when the file stage holds none.
  os::Folder* HeldInstallFolder() const { return InstallFolder_.get(); }
  // The install folder held by EnsureInstallFolders; a logic error when none is.
  os::Folder& InstallFolder();
  const std::wstring& InstallFolderError() const { return InstallFolderError_; }
  // False when the backup copy could not be made.
  bool BackupDatabase(const std::wstring& databasePath);
  // Whether a file (or a link) is at the destination in the install folder;
  // a folder of that name is none.
  bool IsInstalled(const std::wstring& destination);
  // Whether the destination in the install folder may be written: a link or a
  // file with a second name there is refused, the reason in the row.
  bool MayWrite(const std::wstring& rowName, const std::wstring& destination);

  // Local media mode.
  void CopyAppFiles(const std::wstring& accountCode);
  void CopyItems(const std::wstring& accountCode);
  void CopyItem(const std::wstring& rowName, const std::wstring& source,
                const std::wstring& destination);

  bool LocalMode() const { return LocalMode_; }

 protected:
  void Execute() override;

 private:
  void RunJob();
  // The database of the install folder moved aside, copied into the new one.
  void CarryOverDatabase(os::Folder& from);
  void ReportBrokenJob(std::exception_ptr error);

  net::HttpClient& Http_;
  InstallJob Job_;
  std::wstring AccountCode_;
  bool LocalMode_ = false;
  // The install folder and its parent, held while the file stage runs.
  std::unique_ptr<os::Folder> InstallParent_;
  std::unique_ptr<os::Folder> InstallFolder_;
  std::wstring InstallFolderError_;
};
