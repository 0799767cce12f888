#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/System.h"

namespace os {

// The system's error code when a name is a link (junction, symbolic link or
// another reparse point that may lead elsewhere) and is therefore not used:
// ERROR_REPARSE_POINT_ENCOUNTERED.
inline constexpr uint32_t kErrorLinkRefused = 4395;
// The system's error code when a file has a second name (a hard link) and is
// therefore neither read nor written: ERROR_NOT_SUPPORTED would say nothing,
// so the installer's own code is used and its text is the installer's.
inline constexpr uint32_t kErrorSecondName = 0xE0001001;

// What a name in a folder is, as read without following it.
struct EntryInfo {
  bool directory = false;
  // A reparse point of any kind that may lead elsewhere (a junction, a
  // symbolic link, one of no kind such as Wine's view of a Unix link).
  bool link = false;
  bool readOnly = false;
  uint32_t names = 1;  // hard links: more than one means another name leads here too
  uint64_t size = 0;
  // The last write, in 100-ns units since 1601-01-01 UTC (a FILETIME).
  uint64_t lastWrite = 0;
};

// A file opened for reading through a held folder.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Up to size bytes; 0 at the end. Throws Error.
  virtual size_t Read(uint8_t* data, size_t size) = 0;
  virtual const EntryInfo& Info() const = 0;
};

// Who may do what in a folder of ours. Owner Administrators in each case, the
// DACL protected (nothing inherited from above).
enum class FolderSecurity {
  // Administrators and SYSTEM full control; users read and run.
  AdministratorsOnly,
  // As a drive's root gives: Administrators and SYSTEM full control;
  // Authenticated Users read, run, create files and folders, and Modify
  // (inherit-only) on what is inside.
  UsersCreate,
};

// A folder held open, shared for reading only: nobody can rename, move or
// replace it (nor a folder above it) while this object lives. Every name
// below is opened relative to the handle and never followed when it is a
// link, so whatever happens to paths elsewhere, what is read, written,
// renamed or deleted here is what lies in this very folder.
class Folder {
 public:
  virtual ~Folder() = default;

  // The folder's path as the system names it now (read from the handle),
  // absolute, without a "\\?\" prefix and without a trailing backslash.
  virtual std::wstring Path() const = 0;

  // The SID of the folder's owner as text ("S-1-5-32-544"); empty when it
  // cannot be read.
  virtual std::wstring Owner() = 0;
  // Replaces the folder's own DACL by the one asked for, this folder only
  // (what lies inside keeps its security); the owner stays. Throws Error.
  virtual void Protect(FolderSecurity security) = 0;

  // The name, not followed; nothing when there is no such name.
  virtual std::optional<EntryInfo> Inspect(const std::wstring& name) = 0;

  // A folder below, opened as this one is. Made when missing and create is
  // set, as CreateFolder makes it with AdministratorsOnly security. Throws
  // Error: kErrorLinkRefused when the name is a link, ERROR_DIRECTORY when it
  // is a file, ERROR_FILE_NOT_FOUND when missing and not to be made.
  virtual std::unique_ptr<Folder> OpenFolder(const std::wstring& name, bool create) = 0;
  // A new folder below (one level), made with the security asked for in the
  // create call itself, so that it never has any other, and held. Throws
  // Error: ERROR_ALREADY_EXISTS when the name is taken in any form;
  // kErrorLinkRefused when what was made is not the name itself (it is
  // removed again through its handle).
  virtual std::unique_ptr<Folder> CreateFolder(const std::wstring& name,
                                               FolderSecurity security) = 0;
  // The names in the folder, "." and ".." left out. Throws Error.
  virtual std::vector<std::wstring> List() = 0;

  // A new file, opened so that nobody else can open it; fails when the name
  // exists in any form (never opens, truncates or follows what is there).
  // Throws Error: kErrorLinkRefused when what was made is not the name
  // itself (it is removed again through its handle).
  virtual std::unique_ptr<WritableFile> CreateFile(const std::wstring& name) = 0;
  // A plain file of one name, opened for reading with others allowed to read
  // but not to write. Throws Error: kErrorLinkRefused for a link,
  // kErrorSecondName for a file with a second name.
  virtual std::unique_ptr<ReadableFile> OpenRead(const std::wstring& name) = 0;
  // The whole file, as OpenRead opens it; also throws ERROR_FILE_TOO_LARGE
  // when it holds more than limit bytes.
  virtual std::vector<uint8_t> ReadFile(const std::wstring& name, size_t limit) = 0;
  // Opens a plain file of one name for appending, made when missing; size is
  // what it held. Throws Error as OpenRead; ERROR_ACCESS_DENIED when it is
  // read-only.
  virtual std::unique_ptr<WritableFile> OpenAppend(const std::wstring& name, uint64_t& size) = 0;

  // Renames a file or a folder of this folder (never a link) to another name
  // in it, in one step, written through to the disk, over an existing file
  // only when replacing (the name replaced is removed, never written
  // through). A folder fails to move while anything in or below it is open
  // (or it is held). Throws Error.
  virtual void Rename(const std::wstring& from, const std::wstring& to, bool replace) = 0;
  // Deletes the name itself: a link goes as a link, a file with a second
  // name keeps its other name. A read-only file is deleted too. False when
  // it could not be deleted (or was not there).
  virtual bool Remove(const std::wstring& name) = 0;
  // Sets or clears FILE_ATTRIBUTE_READONLY on a plain file of one name,
  // keeping its other attributes; returns whether it had it. Throws Error as
  // OpenRead.
  virtual bool SetReadOnly(const std::wstring& name, bool readOnly) = 0;

  // A new folder of a name nobody can foresee, made and held in one step
  // with AdministratorsOnly security. The object deletes it, with whatever
  // is left inside, when destroyed. Throws Error, kErrorLinkRefused as
  // CreateFolder.
  virtual std::unique_ptr<Folder> CreateRunFolder() = 0;
};

// Folder::Protect with the take-over privileges enabled on this thread for
// the call alone: a program started meanwhile, or later, never has them.
// Throws Error.
void TakeOver(Folder& folder, FolderSecurity security);

}  // namespace os
