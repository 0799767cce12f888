#pragma once

#include <memory>
#include <string>

#include "os/Folder.h"
#include "os/win32/NtFile.h"
#include "os/win32/UniqueHandle.h"

namespace os::win32 {

// A folder held through a handle without delete sharing (see os::Folder).
//
// Every name is opened relative to the handle with FILE_OPEN_REPARSE_POINT,
// and what was opened is checked before anything is done through it: a
// reparse point, or a file whose final path is not this folder's path and the
// name, is a link. Wine needs the second check and one more: it follows a
// Unix symbolic link even when asked to open the link itself (the handle is
// then the target's, named by the target's path), and it shows only a link
// to a folder as a reparse point by name, which is checked before each open.
class Win32Folder : public Folder {
 public:
  // `namePath`: the folder's path as opened, "\\?\C:\..." without a trailing
  // backslash, for the checks by name.
  Win32Folder(UniqueHandle handle, std::wstring namePath);
  ~Win32Folder() override;

  std::wstring Path() const override;
  std::wstring Owner() override;
  void Protect(FolderSecurity security) override;
  std::optional<EntryInfo> Inspect(const std::wstring& name) override;
  std::unique_ptr<Folder> OpenFolder(const std::wstring& name, bool create) override;
  std::unique_ptr<Folder> CreateFolder(const std::wstring& name, FolderSecurity security) override;
  std::vector<std::wstring> List() override;
  std::unique_ptr<WritableFile> CreateFile(const std::wstring& name) override;
  std::unique_ptr<ReadableFile> OpenRead(const std::wstring& name) override;
  std::vector<uint8_t> ReadFile(const std::wstring& name, size_t limit) override;
  std::unique_ptr<WritableFile> OpenAppend(const std::wstring& name, uint64_t& size) override;
  void Rename(const std::wstring& from, const std::wstring& to, bool replace) override;
  bool Remove(const std::wstring& name) override;
  bool SetReadOnly(const std::wstring& name, bool readOnly) override;
  std::unique_ptr<Folder> CreateRunFolder() override;

 protected:
  // A name of this folder, opened as itself, with what the checks found.
  struct Child {
    UniqueHandle handle;
    EntryInfo info;
    // It is a link (or leads elsewhere): refused by every operation that
    // reads, writes or changes what it names.
    bool link = false;
    // The system opened something other than the name itself (Wine's way
    // with a link): nothing may be done through the handle at all.
    bool followed = false;
  };
  // Opens the name as the request says, never following a link, and checks
  // what was opened. Returns the NTSTATUS of the open. Throws Error:
  // ERROR_INVALID_NAME for anything but one plain name; kErrorLinkRefused
  // when the name shows as a link before it is opened, unless refuseNamedLink
  // is false.
  LONG TryOpen(const std::wstring& name, const NtCreateRequest& request, Child& child,
               bool refuseNamedLink = true);
  // TryOpen, throwing when the open fails.
  Child Open(const std::wstring& name, const NtCreateRequest& request);
  // TryOpen of the name, or of a new one when there is none (the request's
  // disposition is ignored).
  LONG OpenOrCreate(const std::wstring& name, NtCreateRequest request, Child& child);
  // Throws kErrorLinkRefused for a link, kErrorSecondName for a second name.
  static void RefuseLinkOrSecondName(const Child& child);

  HANDLE Handle() const { return handle_.Get(); }
  std::wstring NamePath(const std::wstring& name) const { return namePath_ + L"\\" + name; }

 private:
  // The handle's path as the system names it, with its "\\?\" prefix; empty
  // when the system cannot tell.
  std::wstring FinalPath() const;

  UniqueHandle handle_;
  std::wstring namePath_;
};

// The access a held folder is opened with: listing (which makes the handle
// take part in sharing, so that without delete sharing nobody can rename or
// delete the folder), its attributes and its security.
inline constexpr ACCESS_MASK kHeldFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// Nobody may open it for writing (changing its attributes or its content
// list through a handle of theirs) or deleting while it is held.
inline constexpr ULONG kHeldFolderShare = FILE_SHARE_READ;
// A folder opened by its path (a drive's root, ProgramData, the media) is the
// system's or the user's, not ours: others may have it open for writing
// already, which read-only sharing would refuse. Still not deletable.
inline constexpr ULONG kPathFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The security descriptor (SDDL) of a folder of ours.
const wchar_t* FolderSecurityText(FolderSecurity security);
// The same as a self-relative descriptor in `descriptor`. Throws Error.
void MakeFolderDescriptor(FolderSecurity security, LocalMemory& descriptor);

// What a create call made is not the name itself (a link was followed):
// deletes it through its handle, which must grant DELETE, and throws
// kErrorLinkRefused.
[[noreturn]] void RemoveMadeAndRefuse(HANDLE made);

// Throws ERROR_INVALID_NAME unless `name` is one plain name of a folder: no
// path, no stream, nothing that the system would read otherwise than written.
void CheckName(const std::wstring& name);

// A handle's path as the system names it ("\\?\C:\..."); empty when it
// cannot tell.
std::wstring FinalPathOf(HANDLE handle);

// The folder made by CreateRunFolder: deleted with what is left in it when
// the object is destroyed.
std::unique_ptr<Folder> MakeRunFolder(HANDLE parent, const std::wstring& parentNamePath);

}  // namespace os::win32
