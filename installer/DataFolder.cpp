#include "installer/DataFolder.h"

#include "os/System.h"

std::unique_ptr<os::Folder> OpenDataFolder() {
  os::System& system = os::Sys();
  const std::optional<std::wstring> programData = system.ProgramDataFolder();
  if (!programData) throw os::Error(system.SystemMessage(3), 3);  // ERROR_PATH_NOT_FOUND
  std::unique_ptr<os::Folder> folder =
      system.OpenFolder(*programData)->OpenFolder(L"MoriVane", true);
  folder->Protect(os::FolderSecurity::AdministratorsOnly);
  return folder;
}
