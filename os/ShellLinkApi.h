#pragma once

#include <cstdint>
#include <string>

namespace os {

// COM result codes as the shell link object returns them (HRESULT: 32 bits,
// negative on failure).
using HResult = int32_t;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kSFalse = 1;
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kENoInterface = static_cast<HResult>(0x80004002u);
inline constexpr HResult kEAccessDenied = static_cast<HResult>(0x80070005u);
inline constexpr HResult kRpcEChangedMode = static_cast<HResult>(0x80010106u);
inline bool Failed(HResult result) {
  return result < 0;
}

// IPersistFile of a shell link object. Each reference is given back once with
// Release, as with COM.
class PersistFile {
 public:
  virtual HResult Save(const std::wstring& path, bool remember) = 0;
  virtual void Release() = 0;

 protected:
  ~PersistFile() = default;
};

// IShellLinkW of a shell link object.
class ShellLink {
 public:
  // QueryInterface(IID_IPersistFile); out receives a new reference or null.
  virtual HResult QueryPersistFile(PersistFile*& out) = 0;
  virtual HResult SetPath(const std::wstring& path) = 0;
  virtual HResult SetWorkingDirectory(const std::wstring& folder) = 0;
  virtual HResult SetArguments(const std::wstring& arguments) = 0;
  virtual HResult SetIconLocation(const std::wstring& path, int index) = 0;
  virtual void Release() = 0;

 protected:
  ~ShellLink() = default;
};

// COM on the calling thread and the shell link object's class.
class ShellLinkApi {
 public:
  virtual ~ShellLinkApi() = default;
  virtual HResult CoInitialize() = 0;  // CoInitialize(NULL)
  virtual void CoUninitialize() = 0;
  // CoCreateInstance(CLSID_ShellLink, no outer object, CLSCTX_INPROC_SERVER,
  // IID_IShellLinkW); out receives the reference or null.
  virtual HResult CreateShellLink(ShellLink*& out) = 0;
};

// The shell link services of the running program; tests install a fake.
ShellLinkApi& ShellLinks();
void SetShellLinks(ShellLinkApi* api);

}  // namespace os
