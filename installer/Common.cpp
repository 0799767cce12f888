#include "installer/Common.h"

#include "os/System.h"

std::wstring GetTempFolder() {
  const std::optional<std::wstring> path = os::Sys().TempPath();
  if (!path || path->empty()) return std::wstring();
  if (path->back() == L'\\') return *path;
  return *path + L'\\';
}
