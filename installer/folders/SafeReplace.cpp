#include "installer/folders/SafeReplace.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "installer/folders/LockRetry.h"

namespace {

// Two buffers, so that the file may still write one while the next is read.
constexpr size_t kCopyBlock = 1024 * 1024;

size_t NameStart(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

constexpr const wchar_t* kTemporaryEnd = L".MoriVane.tmp";

// Drawn once per run, when the first temporary is named.
const std::wstring& RunPart() {
  static const std::wstring part = [] {
    std::wstring random = os::Sys().RandomText();
    // Without the system's generator, the moment is still not known before.
    if (random.empty())
      for (uint64_t time = os::Sys().SystemTimeNow(); time; time >>= 4)
        random += L"0123456789ABCDEF"[time & 15];
    return random.substr(0, 16);
  }();
  return part;
}

bool StillThere(os::Folder& folder, const std::wstring& name) {
  try {
    return folder.Inspect(name).has_value();
  } catch (...) {
    return false;  // nothing to wait for that can be seen
  }
}

}  // namespace

std::wstring TemporaryFor(const std::wstring& name) {
  // A drive-relative path ("D:setup.exe") names its file after the colon.
  const size_t colon = name.find_last_of(L':');
  const size_t start = std::max(NameStart(name), colon == std::wstring::npos ? 0 : colon + 1);
  return name.substr(0, start) + L"~" + name.substr(start) + L"." + RunPart() + kTemporaryEnd;
}

bool IsTemporaryOf(const std::wstring& entry, const std::wstring& name) {
  const std::wstring start = L"~" + name + L".";
  const std::wstring end = kTemporaryEnd;
  if (entry == L"~" + name + end) return true;
  if (entry.size() <= start.size() + end.size() || entry.rfind(start, 0) != 0 ||
      entry.compare(entry.size() - end.size(), end.size(), end) != 0)
    return false;
  const std::wstring part = entry.substr(start.size(), entry.size() - start.size() - end.size());
  return std::all_of(part.begin(), part.end(), [](wchar_t c) { return std::iswxdigit(c) != 0; });
}

std::wstring NameOf(const std::wstring& path) {
  return path.substr(NameStart(path));
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t start = NameStart(path);
  return start == 0 ? std::wstring() : path.substr(0, start - 1);
}

void RemoveTemporary(os::Folder& folder, const std::wstring& temporary) {
  lock_retry::RetryWhile([&] { return folder.Remove(temporary); },
                         [&](bool removed) { return !removed && StillThere(folder, temporary); });
}

std::unique_ptr<os::WritableFile> CreateTemporary(os::Folder& folder,
                                                  const std::wstring& temporary) {
  RemoveTemporary(folder, temporary);
  return folder.CreateFile(temporary);
}

void MoveIntoPlace(os::Folder& folder, const std::wstring& temporary, const std::wstring& name,
                   bool replace) {
  // Windows refuses to rename over a read-only file.
  bool wasReadOnly = false;
  if (replace) {
    const std::optional<os::EntryInfo> installed = folder.Inspect(name);
    if (installed && installed->readOnly && !installed->directory)
      wasReadOnly = folder.SetReadOnly(name, false);
  }
  try {
    lock_retry::RetryWhileLocked([&] { folder.Rename(temporary, name, replace); });
  } catch (...) {
    // The installed file stays as it was, attribute included.
    if (wasReadOnly) {
      try {
        folder.SetReadOnly(name, true);
      } catch (...) {
      }
    }
    throw;
  }
}

void CopyContent(os::ReadableFile& source, os::WritableFile& file) {
  std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(kCopyBlock),
                                     std::vector<uint8_t>(kCopyBlock)};
  try {
    for (size_t current = 0;; current ^= 1) {
      const size_t read = source.Read(buffers[current].data(), kCopyBlock);
      if (read == 0) break;
      file.Write(buffers[current].data(), read);
    }
  } catch (...) {
    // Closed before the buffers go: a write in hand may still use them.
    try {
      file.FlushAndClose();
    } catch (...) {
    }
    throw;
  }
  file.FlushAndClose();
}

bool CopyIntoPlace(os::ReadableFile& source, os::Folder& folder, const std::wstring& name,
                   bool replace, const std::wstring& temporary) {
  try {
    CopyContent(source, *CreateTemporary(folder, temporary));
    MoveIntoPlace(folder, temporary, name, replace);
    return true;
  } catch (...) {
    // Reported as a failed copy.
  }
  RemoveTemporary(folder, temporary);
  return false;
}
