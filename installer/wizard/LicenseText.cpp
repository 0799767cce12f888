#include "installer/wizard/LicenseText.h"

#include <memory>

#include "installer/folders/SafeReplace.h"
#include "installer/job/InstallerTexts.h"
#include "os/Folder.h"
#include "os/Text.h"

namespace {

// Up to limit bytes of the file; true in `more` when it holds more.
std::vector<uint8_t> ReadUpTo(os::ReadableFile& file, size_t limit, bool& more) {
  std::vector<uint8_t> bytes(limit + 1);
  size_t filled = 0;
  while (filled < bytes.size()) {
    const size_t read = file.Read(bytes.data() + filled, bytes.size() - filled);
    if (read == 0) break;
    filled += read;
  }
  more = filled > limit;
  bytes.resize(more ? limit : filled);
  return bytes;
}

}  // namespace

std::optional<std::vector<std::wstring>> ReadLicenseLines(os::System& system) {
  const std::wstring path = system.FullPath(paths::kLicenseFile);
  const std::wstring name = NameOf(path);
  std::unique_ptr<os::Folder> folder;
  try {
    folder = system.OpenFolder(FolderOf(path));
  } catch (const os::Error&) {
    return std::nullopt;
  }
  const std::optional<os::EntryInfo> entry = folder->Inspect(name);
  if (!entry || entry->directory || entry->link || entry->names > 1) return std::nullopt;
  std::unique_ptr<os::ReadableFile> file;
  try {
    file = folder->OpenRead(name);
  } catch (const os::Error& e) {
    // Made a link or given a second name since it was looked at.
    if (e.Code() == os::kErrorLinkRefused || e.Code() == os::kErrorSecondName) return std::nullopt;
    throw;
  }
  bool more = false;
  const std::vector<uint8_t> bytes = ReadUpTo(*file, kLicenseLimit, more);
  std::wstring text = os::DecodeText(
      bytes, [&system](const std::vector<uint8_t>& b) { return system.DecodeAnsi(b); });
  if (more) {
    // What follows the last line break may be half a line or half a character.
    const size_t lastBreak = text.find_last_of(L"\r\n");
    text.resize(lastBreak == std::wstring::npos ? 0 : lastBreak + 1);
  }
  return os::SplitLines(text);
}
