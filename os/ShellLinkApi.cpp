#include "os/ShellLinkApi.h"

#include "base/Exception.h"

namespace os {
namespace {
ShellLinkApi* current = nullptr;
}

ShellLinkApi& ShellLinks() {
  if (!current) throw base::Exception(L"no shell link services installed");
  return *current;
}

void SetShellLinks(ShellLinkApi* api) {
  current = api;
}

}  // namespace os
