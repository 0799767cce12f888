#include "os/Folder.h"

namespace os {

void TakeOver(Folder& folder, FolderSecurity security) {
  const std::unique_ptr<PrivilegeScope> privileges = Sys().TakeOverPrivileges();
  folder.Protect(security);
}

}  // namespace os
