#include "installer/log/LogCopy.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <vector>

#include "installer/folders/LockRetry.h"
#include "installer/folders/SafeReplace.h"
#include "installer/log/InstallLog.h"
#include "os/Folder.h"
#include "os/LogSink.h"
#include "os/System.h"
#include "os/Text.h"

namespace install_log {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Why the copy is not written, as its log line tells it.
struct NotWritten {
  std::wstring reason;
};

// A full path taken apart: the root that the system opens by its path ("C:\",
// "\\server\share", either with "\\?\"), the folders below it and the name.
struct PathParts {
  std::wstring root;
  std::vector<std::wstring> folders;
  std::wstring name;  // empty: the path names a folder
};

bool StartsWith(const std::wstring& text, const wchar_t* start) {
  return text.rfind(start, 0) == 0;
}

// Nothing for a path of another form (a device, a relative path).
std::optional<PathParts> TakeApart(const std::wstring& path) {
  std::wstring prefix;
  std::wstring rest;
  bool share = false;
  if (StartsWith(path, L"\\\\?\\UNC\\")) {
    prefix = path.substr(0, 8);
    rest = path.substr(8);
    share = true;
  } else if (StartsWith(path, L"\\\\?\\")) {
    prefix = path.substr(0, 4);
    rest = path.substr(4);
  } else if (StartsWith(path, L"\\\\") && !StartsWith(path, L"\\\\.\\")) {
    prefix = path.substr(0, 2);
    rest = path.substr(2);
    share = true;
  } else {
    rest = path;
  }

  PathParts parts;
  size_t below = 0;
  if (share) {
    const size_t server = rest.find(L'\\');
    if (server == 0 || server == std::wstring::npos) return std::nullopt;
    const size_t end = rest.find(L'\\', server + 1);
    if (end == server + 1) return std::nullopt;
    below = end == std::wstring::npos ? rest.size() : end + 1;
    parts.root = prefix + rest.substr(0, end == std::wstring::npos ? rest.size() : end);
  } else {
    if (rest.size() < 3 || !std::iswalpha(rest[0]) || rest[1] != L':' || rest[2] != L'\\')
      return std::nullopt;
    below = 3;
    parts.root = prefix + rest.substr(0, 3);
  }

  std::vector<std::wstring> names;
  for (size_t start = below; start <= rest.size();) {
    const size_t end = std::min(rest.find(L'\\', start), rest.size());
    names.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  parts.name = names.back();
  names.pop_back();
  for (std::wstring& folder : names)
    if (!folder.empty()) parts.folders.push_back(std::move(folder));
  return parts;
}

bool IsNotFound(uint32_t code) {
  return code == 2 || code == 3;  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
}

std::wstring InFolder(const std::wstring& folder, const std::wstring& name) {
  return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

// The folder of the path, held, reached from its root one folder at a time,
// none of them followed when it is a link.
std::unique_ptr<os::Folder> OpenTargetFolder(const PathParts& parts, const std::wstring& path) {
  const std::wstring folderPath = FolderOf(path);
  std::wstring reached = parts.root;
  try {
    std::unique_ptr<os::Folder> folder = os::Sys().OpenFolder(parts.root);
    for (const std::wstring& name : parts.folders) {
      reached = InFolder(reached, name);
      folder = folder->OpenFolder(name, false);
    }
    return folder;
  } catch (const os::Error& error) {
    if (error.Code() == os::kErrorLinkRefused)
      throw NotWritten{L"refused: " + reached + L" is a link"};
    if (IsNotFound(error.Code()))
      throw NotWritten{L"not written: the folder " + folderPath + L" does not exist"};
    throw;
  }
}

// The text of the copy written in place of the file of that name: whole or
// not at all.
void WriteCopy(const std::wstring& path, const std::string& text) {
  const std::optional<PathParts> parts = TakeApart(path);
  if (!parts) throw NotWritten{L"not written: not the path of a file"};
  if (parts->name.empty()) throw NotWritten{L"refused: a folder"};
  const std::unique_ptr<os::Folder> folder = OpenTargetFolder(*parts, path);

  // The earlier runs' lines are not lost to a copy over them.
  const std::wstring logFile = FilePath();
  if (!logFile.empty() && os::SameTextIgnoringCase(FolderOf(logFile), folder->Path()))
    throw NotWritten{L"refused: the folder of the installation log"};

  const std::wstring& name = parts->name;
  const std::optional<os::EntryInfo> existing = folder->Inspect(name);
  if (existing) {
    if (existing->link) throw NotWritten{L"refused: a link"};
    if (existing->directory) throw NotWritten{L"refused: a folder"};
    if (existing->names > 1) throw NotWritten{L"refused: a file with a second name (hard link)"};
    if (existing->readOnly) throw NotWritten{L"refused: a read-only file"};
  }

  const std::wstring temporary = TemporaryFor(name);
  try {
    {
      const std::unique_ptr<os::WritableFile> file = CreateTemporary(*folder, temporary);
      const std::string bytes = kByteOrderMark + text;
      file->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      file->FlushAndClose();
    }
    // Not MoveIntoPlace: a file made read-only meanwhile stays refused.
    lock_retry::RetryWhileLocked([&] { folder->Rename(temporary, name, existing.has_value()); });
  } catch (...) {
    RemoveTemporary(*folder, temporary);
    throw;
  }
}

}  // namespace

std::optional<std::wstring> CopyTo(const std::wstring& path) {
  std::wstring target = path;
  std::optional<std::wstring> failure;
  try {
    const os::LogSink* sink = os::CurrentLogSink();
    const std::string text = sink ? sink->RunText() : std::string();
    target = os::Sys().FullPath(path);
    if (target.empty()) {
      target = path;
      throw NotWritten{L"not written: not the path of a file"};
    }
    WriteCopy(target, text);
  } catch (const NotWritten& refusal) {
    failure = refusal.reason;
  } catch (const base::Exception& error) {
    failure = L"not written: " + OneLine(error.Message());
  } catch (...) {
    failure = L"not written";
  }
  try {
    const std::wstring line = L"log copy " + target + L": " + (failure ? *failure : L"written");
    Step(line);
    if (failure) return line;
    return std::nullopt;
  } catch (...) {
    return failure;
  }
}

}  // namespace install_log
