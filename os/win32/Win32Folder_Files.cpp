#include <algorithm>
#include <cstddef>
#include <cstring>

#include "os/win32/FileAttributes.h"
#include "os/win32/Win32Folder.h"
#include "os/win32/WriteBehindFile.h"

namespace os::win32 {
namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Win32ReadableFile : public ReadableFile {
 public:
  Win32ReadableFile(UniqueHandle handle, const EntryInfo& info)
      : handle_(std::move(handle)), info_(info) {}
  size_t Read(uint8_t* data, size_t size) override {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, size_t{1} << 30));
    DWORD read = 0;
    if (!::ReadFile(handle_.Get(), data, chunk, &read, nullptr)) ThrowLastError();
    return read;
  }
  const EntryInfo& Info() const override { return info_; }

 private:
  UniqueHandle handle_;
  EntryInfo info_;
};

DWORD AttributesOf(HANDLE file) {
  return QueryInformation<FILE_BASIC_INFO>(file, FileBasicInfo).FileAttributes;
}

// Sets the file's attributes through its handle, its times unchanged (0).
bool SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

}  // namespace

std::unique_ptr<WritableFile> Win32Folder::CreateFile(const std::wstring& name) {
  Child child;
  // DELETE: what was made goes again when it is not the name itself.
  const LONG status = TryOpen(
      name,
      {FILE_WRITE_DATA | DELETE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY},
      child);
  // As CreateFileW names it for CREATE_NEW.
  if (status == kStatusNameCollision) ThrowError(ERROR_FILE_EXISTS);
  if (status < 0) ThrowStatus(status);
  if (child.link) RemoveMadeAndRefuse(child.handle.Get());
  return std::make_unique<WriteBehindFile>(std::move(child.handle));
}

std::unique_ptr<ReadableFile> Win32Folder::OpenRead(const std::wstring& name) {
  Child child = Open(name, {FILE_READ_DATA, FILE_SHARE_READ, FILE_OPEN,
                            FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY});
  RefuseLinkOrSecondName(child);
  return std::make_unique<Win32ReadableFile>(std::move(child.handle), child.info);
}

std::vector<uint8_t> Win32Folder::ReadFile(const std::wstring& name, size_t limit) {
  const std::unique_ptr<ReadableFile> file = OpenRead(name);
  if (file->Info().size > limit) ThrowError(ERROR_FILE_TOO_LARGE);
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(file->Info().size));
  uint8_t buffer[64 * 1024];
  // The file may grow while it is read.
  while (const size_t read = file->Read(buffer, sizeof buffer)) {
    if (read > limit - bytes.size()) ThrowError(ERROR_FILE_TOO_LARGE);
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  return bytes;
}

std::unique_ptr<WritableFile> Win32Folder::OpenAppend(const std::wstring& name, uint64_t& size) {
  Child child;
  const LONG status =
      OpenOrCreate(name, {FILE_APPEND_DATA, FILE_SHARE_READ, 0, FILE_NON_DIRECTORY_FILE}, child);
  if (status < 0) ThrowStatus(status);
  RefuseLinkOrSecondName(child);
  // Left as it is, also where the system would let an administrator write it.
  if (child.info.readOnly) ThrowError(ERROR_ACCESS_DENIED);
  size = child.info.size;
  return std::make_unique<WriteBehindFile>(std::move(child.handle));
}

void Win32Folder::Rename(const std::wstring& from, const std::wstring& to, bool replace) {
  // FILE_WRITE_THROUGH on the source, as a move with MOVEFILE_WRITE_THROUGH
  // opens it: the rename is on the disk when the call returns.
  CheckName(to);
  // A file or a folder (which the system moves only while nothing in or
  // below it is open).
  const Child source = Open(from, {DELETE, kShareAll, FILE_OPEN, FILE_WRITE_THROUGH});
  if (source.link) ThrowError(kErrorLinkRefused);
  const size_t nameBytes = to.size() * sizeof(wchar_t);
  const size_t size = sizeof(FILE_RENAME_INFO) + nameBytes;
  std::vector<uint64_t> buffer((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = Handle();
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(reinterpret_cast<char*>(rename) + offsetof(FILE_RENAME_INFO, FileName), to.data(),
              nameBytes);
  // Through ntdll: Wine's SetFileInformationByHandle makes the name a full
  // path against the current directory, whatever RootDirectory says.
  const LONG status = NtSetInformation(source.handle.Get(), rename, static_cast<ULONG>(size),
                                       kFileRenameInformation);
  if (status < 0) ThrowStatus(status);
}

bool Win32Folder::Remove(const std::wstring& name) {
  try {
    Child child;
    if (TryOpen(name, {DELETE | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN, 0}, child, false) < 0)
      return false;
    // What the system opened in the name's place is never deleted (Wine
    // opens a link's target: the link stays).
    if (child.followed) return false;
    // A folder of its own is not a name that goes here.
    if (child.info.directory && !child.link) return false;
    const HANDLE file = child.handle.Get();
    const DWORD attributes = AttributesOf(file);
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly && !SetAttributes(file, WithReadOnly(attributes, false))) return false;
    FILE_DISPOSITION_INFO dispose{TRUE};
    const bool deleted =
        ::SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose) != FALSE;
    // The attribute stays with a file that stays, and with its other name
    // (as well as it can: the answer is whether the name went).
    if (readOnly && (!deleted || child.info.names > 1))
      SetAttributes(file, WithReadOnly(attributes, true));
    return deleted;
  } catch (const Error&) {
    return false;
  }
}

bool Win32Folder::SetReadOnly(const std::wstring& name, bool readOnly) {
  const Child child =
      Open(name, {FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE});
  RefuseLinkOrSecondName(child);
  const DWORD attributes = AttributesOf(child.handle.Get());
  const bool had = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (had != readOnly && !SetAttributes(child.handle.Get(), WithReadOnly(attributes, readOnly)))
    ThrowLastError();
  return had;
}

}  // namespace os::win32
