#include "installer/folders/DataFolder.h"

#include <optional>

#include "installer/folders/OwnFolders.h"
#include "os/System.h"
#include "os/Text.h"

namespace {

constexpr const wchar_t* kName = L"MoriVane";
// Names tried beside it: a user can plant only so many links, and each costs
// a look.
constexpr int kNames = 10;

}  // namespace

std::unique_ptr<os::Folder> OpenDataFolder(std::vector<std::wstring>& steps) {
  os::System& system = os::Sys();
  const std::optional<std::wstring> programData = system.ProgramDataFolder();
  if (!programData) throw os::Error(system.SystemMessage(3), 3);  // ERROR_PATH_NOT_FOUND
  const std::unique_ptr<os::Folder> parent = system.OpenFolder(*programData);
  std::optional<os::Error> failure;
  for (int index = 0; index < kNames; ++index) {
    const std::wstring name =
        index == 0 ? std::wstring(kName) : kName + (L"." + os::DecimalText(index));
    const std::wstring path = *programData + L"\\" + name;
    const std::optional<os::EntryInfo> entry = parent->Inspect(name);
    // As a link, never through it (Wine opens what a Unix link leads to even
    // when asked for the link itself: such a link stays).
    if (entry && entry->link) {
      if (!parent->Remove(name)) {
        steps.push_back(L"data folder " + path + L": a link that cannot be removed, not used");
        continue;
      }
      steps.push_back(L"data folder " + path + L": a link, removed");
    }
    try {
      OwnFolder folder =
          MakeOrTakeFolder(*parent, name, os::FolderSecurity::AdministratorsOnly, steps);
      if (index > 0) steps.push_back(L"data folder: " + folder.folder->Path());
      return std::move(folder.folder);
    } catch (const os::Error& error) {
      // A link planted meanwhile, or something that cannot be moved aside.
      failure = error;
    }
  }
  if (failure) throw *failure;
  throw os::Error(system.SystemMessage(os::kErrorLinkRefused), os::kErrorLinkRefused);
}
