/*
 * Reads the short text files in which started programs leave their answers. The two ReadAnswerFile
 * overloads differ only in how they reach the answer folder: each passes that step as a callback
 * to ReadAnswer, which checks the age, limits the size and splits the decoded text into lines. The
 * callback runs inside ReadAnswer's try block, so a folder that cannot be opened ends as no
 * answer, just like an unreadable file.
 */
#include "installer/runtime/Common.h"

#include <functional>
#include <memory>

#include "installer/log/InstallLog.h"
#include "installer/runtime/CRuntimeTexts.h"
#include "os/Folder.h"
#include "os/System.h"
#include "os/Text.h"

std::wstring GetTempFolder() {
  const std::optional<std::wstring> path = os::Sys().TempPath();
  if (!path || path->empty()) return std::wstring();
  if (path->back() == L'\\') return *path;
  return *path + L'\\';
}

namespace {

// Up to the limit, through the handle that was checked.
std::optional<std::vector<uint8_t>> ReadUpTo(os::ReadableFile& file, size_t limit) {
  std::vector<uint8_t> bytes;
  uint8_t buffer[1024];
  while (const size_t read = file.Read(buffer, sizeof buffer)) {
    // The subtraction cannot wrap, because bytes never grows past the limit: with 4000 of 4096
    // bytes held, a read of 96 is still taken and one of 97 gives up.
    if (read > limit - bytes.size()) return std::nullopt;
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  return bytes;
}

}  // namespace

namespace {

std::optional<std::vector<std::wstring>> ReadAnswer(
    const std::wstring& name, std::optional<uint64_t> notBefore,
    const std::function<std::unique_ptr<os::Folder>()>& openAnswers) {
  os::System& system = os::Sys();
  try {
    const std::unique_ptr<os::ReadableFile> file = openAnswers()->OpenRead(name);
    // The time comes from the same open handle as the content, so both describe one file; a time
    // equal to notBefore still counts.
    if (notBefore && file->Info().lastWrite < *notBefore) {
      install_log::Step(name + L": written before the probe started, not its answer");
      return std::nullopt;
    }
    const std::optional<std::vector<uint8_t>> bytes = ReadUpTo(*file, kAnswerFileLimit);
    if (!bytes) {
      install_log::Step(name + L": larger than an answer");
      return std::nullopt;
    }
    return os::SplitLines(os::DecodeText(
        *bytes, [&system](const std::vector<uint8_t>& b) { return system.DecodeAnsi(b); }));
  } catch (const os::Error& error) {
    install_log::Step(name + L": " + install_log::OneLine(error.Message()));
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<std::wstring>> ReadAnswerFile(const std::wstring& name,
                                                        std::optional<uint64_t> notBefore) {
  os::System& system = os::Sys();
  const std::wstring folder = system.FullPath(GetTempFolder() + runtime_texts::kAnswerFolder);
  const size_t slash = folder.find_last_of(L'\\');
  if (slash == std::wstring::npos) return std::nullopt;
  std::wstring parent = folder.substr(0, slash);
  // A folder directly under the root, "C:\MoriVane", leaves "C:", which Windows takes as the
  // current directory of that drive; the backslash makes it the root.
  if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
  return ReadAnswer(name, notBefore, [&] {
    return system.OpenFolder(parent)->OpenFolder(folder.substr(slash + 1), false);
  });
}

std::optional<std::vector<std::wstring>> ReadAnswerFile(os::Folder& temp, const std::wstring& name,
                                                        std::optional<uint64_t> notBefore) {
  return ReadAnswer(name, notBefore,
                    [&] { return temp.OpenFolder(runtime_texts::kAnswerFolder, false); });
}

bool HasAnswerFile(os::Folder& temp, const std::wstring& name) {
  try {
    // An answer folder that cannot be opened counts as holding nothing, so OfficeIs32Bit turns to
    // the user's temp folder.
    return temp.OpenFolder(runtime_texts::kAnswerFolder, false)->Inspect(name).has_value();
  } catch (const os::Error&) {
    return false;
  }
}
