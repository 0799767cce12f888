#include "os/win32/Win32Folder.h"

#include <cwctype>

#include "os/win32/NtFile.h"
#include "os/win32/Win32System.h"

namespace os::win32 {
namespace {

// The name's own attributes say it is a link. Wine reports only a link to a
// folder so, and only by name.
bool NamesALink(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return !a.empty() && a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

uint64_t Number(const LARGE_INTEGER& value) {
  return static_cast<uint64_t>(value.QuadPart);
}

// "\\?\C:\dir" or "\\?\UNC\server\share\dir" (no trailing backslash; "\\?\C:"
// for a drive's root) for an absolute path in any of the usual forms; empty
// for anything else, a relative path above all.
std::wstring LongPath(const std::wstring& path) {
  std::wstring plain = path;
  if (plain.rfind(L"\\\\?\\UNC\\", 0) == 0)
    plain = L"\\\\" + plain.substr(8);
  else if (plain.rfind(L"\\\\?\\", 0) == 0)
    plain = plain.substr(4);
  while (!plain.empty() && plain.back() == L'\\') plain.pop_back();
  if (plain.size() >= 2 && std::iswalpha(plain[0]) && plain[1] == L':' &&
      (plain.size() == 2 || plain[2] == L'\\'))
    return L"\\\\?\\" + plain;
  if (plain.size() > 2 && plain.rfind(L"\\\\", 0) == 0 && plain[2] != L'?' && plain[2] != L'.')
    return L"\\\\?\\UNC\\" + plain.substr(2);
  return std::wstring();
}

bool IsDriveRoot(const std::wstring& longPath) {
  return longPath.size() == 6;  // "\\?\C:"
}

}  // namespace

void CheckName(const std::wstring& name) {
  const bool dots = name == L"." || name == L"..";
  if (name.empty() || name.size() > 255 || dots ||
      name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos)
    ThrowError(ERROR_INVALID_NAME);
  for (const wchar_t c : name)
    if (c < 0x20) ThrowError(ERROR_INVALID_NAME);
}

std::wstring FinalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);  // the size asked for, with its terminating null
  }
}

Win32Folder::Win32Folder(UniqueHandle handle, std::wstring namePath)
    : handle_(std::move(handle)), namePath_(std::move(namePath)) {}

Win32Folder::~Win32Folder() = default;

std::wstring Win32Folder::FinalPath() const {
  return FinalPathOf(Handle());
}

std::wstring Win32Folder::Path() const {
  const std::wstring path = FinalPath();
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

LONG Win32Folder::TryOpen(const std::wstring& name, const NtCreateRequest& request, Child& child,
                          bool refuseNamedLink) {
  CheckName(name);
  // Before the open: a link that Wine shows by name is never opened at all.
  const bool namedLink = NamesALink(NamePath(name));
  if (namedLink && refuseNamedLink) ThrowError(kErrorLinkRefused);
  NtCreateRequest open = request;
  open.access |= FILE_READ_ATTRIBUTES;
  child.handle.Reset();
  const LONG status = NtCreate(Handle(), name, open, child.handle);
  if (status < 0) return status;

  const auto tag =
      QueryInformation<FILE_ATTRIBUTE_TAG_INFO>(child.handle.Get(), FileAttributeTagInfo);
  const auto standard = QueryInformation<FILE_STANDARD_INFO>(child.handle.Get(), FileStandardInfo);
  const auto basic = QueryInformation<FILE_BASIC_INFO>(child.handle.Get(), FileBasicInfo);
  // Every reparse point counts as a link. Junctions, symbolic links and the
  // like lead elsewhere; the others (cloud files, deduplication, compression)
  // keep the file's data with a filter that an open of the reparse point
  // itself bypasses, so what would be read or written is not the file.
  const bool reparsePoint = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Opened as itself, the name's final path is this folder's and the name.
  std::wstring expected = FinalPath();
  if (!expected.empty() && expected.back() != L'\\') expected += L'\\';
  child.followed =
      !SamePath(FinalPathOf(child.handle.Get()), expected + name) || (namedLink && !reparsePoint);
  child.link = reparsePoint || namedLink || child.followed;
  child.info = EntryInfo{};
  child.info.directory = standard.Directory != FALSE;
  child.info.link = child.link;
  if (!child.link) {
    child.info.readOnly = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    child.info.names = standard.NumberOfLinks;
    child.info.size = Number(standard.EndOfFile);
    child.info.lastWrite = Number(basic.LastWriteTime);
  }
  return status;
}

Win32Folder::Child Win32Folder::Open(const std::wstring& name, const NtCreateRequest& request) {
  Child child;
  const LONG status = TryOpen(name, request, child);
  if (status < 0) ThrowStatus(status);
  return child;
}

LONG Win32Folder::OpenOrCreate(const std::wstring& name, NtCreateRequest request, Child& child) {
  // FILE_OPEN_IF in two steps: Wine's FILE_OPEN_IF follows a link that leads
  // nowhere and makes its target. FILE_CREATE never follows anything; a name
  // that it finds taken but FILE_OPEN did not find is tried again, and when
  // it stays so, it is such a link.
  for (int attempt = 0; attempt < 3; ++attempt) {
    request.disposition = FILE_OPEN;
    LONG status = TryOpen(name, request, child);
    if (!IsNotFound(status)) return status;
    request.disposition = FILE_CREATE;
    status = TryOpen(name, request, child);
    if (status != kStatusNameCollision) return status;
  }
  ThrowError(kErrorLinkRefused);
}

void Win32Folder::RefuseLinkOrSecondName(const Child& child) {
  if (child.link) ThrowError(kErrorLinkRefused);
  if (child.info.names > 1) ThrowError(kErrorSecondName);
}

std::optional<EntryInfo> Win32Folder::Inspect(const std::wstring& name) {
  Child child;
  const LONG status =
      TryOpen(name, {0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0},
              child, false);
  if (status >= 0) return child.info;
  if (IsNotFound(status) ||
      status == static_cast<LONG>(0xC000003A))  // STATUS_OBJECT_PATH_NOT_FOUND
    return std::nullopt;
  // Not to be opened even for its attributes: what its name shows.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(NamePath(name).c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  EntryInfo info;
  info.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  info.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (!info.link) {
    info.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.lastWrite = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                     data.ftLastWriteTime.dwLowDateTime;
  }
  return info;
}

std::unique_ptr<Folder> Win32Folder::OpenFolder(const std::wstring& name, bool create) {
  const NtCreateRequest request{kHeldFolderAccess, kHeldFolderShare, FILE_OPEN,
                                FILE_DIRECTORY_FILE};
  for (int attempt = 0;; ++attempt) {
    Child child;
    const LONG status = TryOpen(name, request, child);
    if (create && IsNotFound(status)) {
      // A name that CreateFolder finds taken and the open does not find,
      // again and again, is a link that leads nowhere (Wine).
      if (attempt == 3) ThrowError(kErrorLinkRefused);
      // Made as CreateFolder makes it, never by an open that may also create.
      try {
        return CreateFolder(name, FolderSecurity::AdministratorsOnly);
      } catch (const Error& error) {
        if (error.Code() != ERROR_ALREADY_EXISTS) throw;
      }
      continue;
    }
    if (status < 0) ThrowStatus(status);
    if (child.link) ThrowError(kErrorLinkRefused);
    return std::make_unique<Win32Folder>(std::move(child.handle), NamePath(name));
  }
}

std::unique_ptr<Folder> Win32Folder::CreateFolder(const std::wstring& name,
                                                  FolderSecurity security) {
  LocalMemory descriptor;
  MakeFolderDescriptor(security, descriptor);
  // Made with its descriptor in the create call: it never carries what it
  // would inherit, not even for a moment. This first handle shares delete,
  // so that what was made can still go through a handle of its own when it
  // turns out not to be the name itself; the folder is held by a second one.
  Child made;
  const LONG status = TryOpen(name,
                              {FILE_READ_ATTRIBUTES, kHeldFolderShare | FILE_SHARE_DELETE,
                               FILE_CREATE, FILE_DIRECTORY_FILE, descriptor.pointer},
                              made);
  if (status == kStatusNameCollision) ThrowError(ERROR_ALREADY_EXISTS);
  if (status < 0) ThrowStatus(status);
  if (made.link) {
    UniqueHandle removal;
    if (NtCreate(made.handle.Get(), std::wstring(),
                 {DELETE, kHeldFolderShare | FILE_SHARE_DELETE, FILE_OPEN, FILE_DIRECTORY_FILE},
                 removal) >= 0)
      RemoveMadeAndRefuse(removal.Get());
    ThrowError(kErrorLinkRefused);
  }
  // The same folder again through the first handle (no name looked up).
  UniqueHandle held;
  const LONG reopened =
      NtCreate(made.handle.Get(), std::wstring(),
               {kHeldFolderAccess, kHeldFolderShare, FILE_OPEN, FILE_DIRECTORY_FILE}, held);
  if (reopened < 0) ThrowStatus(reopened);
  return std::make_unique<Win32Folder>(std::move(held), NamePath(name));
}

std::vector<std::wstring> Win32Folder::List() {
  // Through the handle: a listing by name would need an open that the hold
  // does not share.
  std::vector<std::wstring> names;
  alignas(8) unsigned char buffer[16 * 1024];
  FILE_INFO_BY_HANDLE_CLASS listing = FileIdBothDirectoryRestartInfo;
  while (::GetFileInformationByHandleEx(Handle(), listing, buffer, sizeof buffer)) {
    listing = FileIdBothDirectoryInfo;
    for (size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(std::move(name));
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
  if (::GetLastError() != ERROR_NO_MORE_FILES) ThrowLastError();
  return names;
}

void RemoveMadeAndRefuse(HANDLE made) {
  FILE_DISPOSITION_INFO dispose{TRUE};
  // The refusal stands whether or not the removal went through: its result
  // changes nothing that follows.
  (void)::SetFileInformationByHandle(made, FileDispositionInfo, &dispose, sizeof dispose);
  ThrowError(kErrorLinkRefused);
}

}  // namespace os::win32

namespace os {

std::unique_ptr<Folder> Win32System::OpenFolder(const std::wstring& path) {
  const std::wstring longPath = win32::LongPath(path);
  if (longPath.empty()) win32::ThrowError(ERROR_PATH_NOT_FOUND);
  const bool root = win32::IsDriveRoot(longPath);
  if (!root && win32::NamesALink(longPath)) win32::ThrowError(kErrorLinkRefused);
  win32::UniqueHandle handle;
  const std::wstring ntPath = L"\\??\\" + longPath.substr(4) + (root ? L"\\" : L"");
  const LONG status = win32::NtCreate(
      nullptr, ntPath,
      {win32::kHeldFolderAccess, win32::kPathFolderShare, FILE_OPEN, FILE_DIRECTORY_FILE}, handle);
  if (status < 0) win32::ThrowStatus(status);
  const auto tag =
      win32::QueryInformation<FILE_ATTRIBUTE_TAG_INFO>(handle.Get(), FileAttributeTagInfo);
  if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) win32::ThrowError(kErrorLinkRefused);
  return std::make_unique<win32::Win32Folder>(std::move(handle), longPath);
}

}  // namespace os
