#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os/Folder.h"

#if !defined(MORIVANE_TRUSTED_OWNERS)
#error "MORIVANE_TRUSTED_OWNERS must be defined by the build"
#endif

// SIDs besides Administrators, SYSTEM and TrustedInstaller whose folders the
// installer uses in place, separated by commas: empty in the shipped build;
// test builds name the Wine prefix's user, who owns every file there.
inline constexpr const wchar_t* kTrustedOwnersSetting = MORIVANE_TRUSTED_OWNERS;

// Whether a folder of that owner was made by an elevated program (an earlier
// installation, Windows itself), so that nobody else may hold rights to it
// that outlast a new DACL.
bool IsTrustedOwner(const std::wstring& sid);

// A folder of the installer's, held.
struct OwnFolder {
  std::unique_ptr<os::Folder> folder;
  // The name that what stood there before got when it was moved aside
  // ("KOUJI.20261215090507.old"); empty when nothing was moved.
  std::wstring setAside;
};

// Thrown when what stands at a folder's name can be neither used nor moved
// aside (something in or below it is open).
class NotMovableAside : public os::Error {
 public:
  NotMovableAside(std::wstring path, const os::Error& cause)
      : os::Error(cause.Message(), cause.Code()), path_(std::move(path)) {}
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
};

// The folder of that name below the parent, held, with the security asked
// for: made new with it in the create call when missing; used in place, its
// DACL replaced, when its owner is trusted; otherwise (a folder someone else
// made, whose rights to it would outlast any new DACL, or a file) moved aside
// to "<name>.<yyyymmddhhmmss>.old" and made new. Each step done is added to
// `steps` as a log line (the log's own folder is made this way, before there
// is a log). Throws os::Error: kErrorLinkRefused for a link, NotMovableAside
// when the move aside failed.
OwnFolder MakeOrTakeFolder(os::Folder& parent, const std::wstring& name,
                           os::FolderSecurity security, std::vector<std::wstring>& steps);
