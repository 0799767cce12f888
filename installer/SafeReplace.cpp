#include "installer/SafeReplace.h"

#include "os/System.h"

std::wstring TemporaryFor(const std::wstring& finalPath) {
  const size_t separator = finalPath.find_last_of(L"\\/:");
  const size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
  return finalPath.substr(0, nameStart) + L"~" + finalPath.substr(nameStart) + L".MoriVane.tmp";
}

void RemoveTemporary(const std::wstring& temporary) {
  os::System& system = os::Sys();
  try {
    if (!system.FileExists(temporary)) return;
    system.ClearReadOnly(temporary);
  } catch (...) {
    // The deletion below tells; a file that stays is taken care of next time.
  }
  try {
    system.RemoveFile(temporary);
  } catch (...) {
  }
}

void MoveIntoPlace(const std::wstring& temporary, const std::wstring& destination, bool replace) {
  os::System& system = os::Sys();
  // Windows refuses to rename over a read-only file.
  const bool wasReadOnly =
      replace && system.FileExists(destination) && system.ClearReadOnly(destination);
  try {
    system.MoveIntoPlace(temporary, destination, replace);
  } catch (...) {
    // The installed file stays as it was, attribute included.
    if (wasReadOnly) {
      try {
        system.SetReadOnly(destination);
      } catch (...) {
      }
    }
    throw;
  }
}

bool CopyIntoPlace(const std::wstring& source, const std::wstring& destination, bool replace,
                   const std::wstring& temporary) {
  os::System& system = os::Sys();
  try {
    RemoveTemporary(temporary);
    if (system.CopyFile(source, temporary, true)) {
      system.ClearReadOnly(temporary);
      system.FlushFile(temporary);
      MoveIntoPlace(temporary, destination, replace);
      return true;
    }
  } catch (...) {
    // Reported as a failed copy, like a failed CopyFileW.
  }
  RemoveTemporary(temporary);
  return false;
}
