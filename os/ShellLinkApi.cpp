#include "os/ShellLinkApi.h"

#include "ui/Error.h"

namespace os {
namespace {
ShellLinkApi* current = nullptr;
}

ShellLinkApi& ShellLinks() {
  if (!current) throw ui::Exception(L"no shell link services installed");
  return *current;
}

void SetShellLinks(ShellLinkApi* api) {
  current = api;
}

}  // namespace os
