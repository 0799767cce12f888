/*
 * Puts the shell's COM link objects behind the ShellLink and PersistFile interfaces, handing back
 * each HRESULT unchanged unless a wrapper cannot be allocated. A caller initializes COM on its
 * thread, creates a link, sets its fields, then queries it for the persist file and saves through
 * that. The two wrappers hold separate references, so each needs its own Release, before
 * CoUninitialize.
 */
#include "os/win32/Win32ShellLinks.h"

#include <shlobj.h>

#include <new>

#include "os/win32/Windows.h"

namespace os {
namespace {

// Each wrapper holds the one COM reference it was made with; Release gives
// it back and ends the wrapper.
class Win32PersistFile final : public PersistFile {
 public:
  explicit Win32PersistFile(IPersistFile* file) : file_(file) {}
  HResult Save(const std::wstring& path, bool remember) override {
    return file_->Save(path.c_str(), remember ? TRUE : FALSE);
  }
  void Release() override {
    file_->Release();
    delete this;
  }

 private:
  ~Win32PersistFile() = default;
  IPersistFile* file_;
};

class Win32ShellLink final : public ShellLink {
 public:
  explicit Win32ShellLink(IShellLinkW* link) : link_(link) {}
  HResult QueryPersistFile(PersistFile*& out) override {
    out = nullptr;
    IPersistFile* file = nullptr;
    const HRESULT result = link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (file) {
      // Without a wrapper nothing would own the reference just obtained, so a failed allocation
      // gives it back and becomes an HRESULT instead of an exception.
      out = new (std::nothrow) Win32PersistFile(file);
      if (!out) {
        file->Release();
        return E_OUTOFMEMORY;
      }
    }
    return result;
  }
  HResult SetPath(const std::wstring& path) override { return link_->SetPath(path.c_str()); }
  HResult SetWorkingDirectory(const std::wstring& folder) override {
    return link_->SetWorkingDirectory(folder.c_str());
  }
  HResult SetArguments(const std::wstring& arguments) override {
    return link_->SetArguments(arguments.c_str());
  }
  HResult SetIconLocation(const std::wstring& path, int index) override {
    return link_->SetIconLocation(path.c_str(), index);
  }
  void Release() override {
    link_->Release();
    delete this;
  }

 private:
  ~Win32ShellLink() = default;
  IShellLinkW* link_;
};

}  // namespace

HResult Win32ShellLinks::CoInitialize() {
  // Joins a single-threaded apartment. S_FALSE (already initialized) is a success too and needs
  // its own CoUninitialize; a failure such as RPC_E_CHANGED_MODE must not be paired with one.
  return ::CoInitialize(nullptr);
}

void Win32ShellLinks::CoUninitialize() {
  ::CoUninitialize();
}

HResult Win32ShellLinks::CreateShellLink(ShellLink*& out) {
  out = nullptr;
  IShellLinkW* link = nullptr;
  const HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IShellLinkW, reinterpret_cast<void**>(&link));
  if (link) {
    out = new (std::nothrow) Win32ShellLink(link);
    if (!out) {
      link->Release();
      return E_OUTOFMEMORY;
    }
  }
  return result;
}

}  // namespace os
