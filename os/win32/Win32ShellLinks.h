#pragma once

#include "os/ShellLinkApi.h"

namespace os {

// Shell links through COM: IShellLinkW and IPersistFile of CLSID_ShellLink.
class Win32ShellLinks : public ShellLinkApi {
 public:
  HResult CoInitialize() override;
  void CoUninitialize() override;
  HResult CreateShellLink(ShellLink*& out) override;
};

}  // namespace os
