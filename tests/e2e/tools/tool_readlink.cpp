// Reads a shortcut file back through IShellLinkW and prints its fields as one
// JSON object (UTF-8) on stdout. Exit code 0 on success, 1 on any failure.
#include <cstdio>
#include <string>

#include "tests/e2e/tools/ToolMain.h"
// After windows.h.
#include <shlobj.h>

namespace {

// Owns a single COM reference and gives it up in the destructor, so each early return in Main
// releases what was obtained by then. Copying is off because two copies would release the same
// reference twice.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_) p_->Release();
  }
  // For a call that fills in the pointer. Use it on an empty ComRef only: a pointer already held
  // would be overwritten without its Release.
  T** Out() { return &p_; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
};

class ComScope {
 public:
  ComScope() : result_(::CoInitialize(nullptr)) {}
  ~ComScope() {
    // CoUninitialize must match each successful CoInitialize, and S_FALSE (already initialised on
    // this thread) is a success too.
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

using tool::Json;

int Fail(const char* what, HRESULT result) {
  // The cast shows the signed HRESULT as the usual hex code: -2147024894 prints as 0x80070002.
  std::fprintf(stderr, "%s failed: 0x%08lx\n", what, static_cast<unsigned long>(result));
  return 1;
}

}  // namespace

int tool::Main() {
  const std::optional<std::vector<std::wstring>> args = tool::Arguments();
  if (!args || args->size() != 1) {
    std::fprintf(stderr, "usage: tool_readlink <file.lnk>\n");
    return 2;
  }
  // Declared before the two interface references, so it is destroyed after them: they must be
  // released while COM is still initialised.
  ComScope com;
  if (FAILED(com.Result())) return Fail("CoInitialize", com.Result());
  ComRef<IShellLinkW> link;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.Out()));
  if (FAILED(hr)) return Fail("CoCreateInstance", hr);
  ComRef<IPersistFile> file;
  // One shell link object, two interfaces: IPersistFile loads the file, then IShellLinkW returns
  // the fields loaded.
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Out()));
  if (FAILED(hr)) return Fail("QueryInterface", hr);
  hr = file->Load(args->front().c_str(), STGM_READ);
  if (FAILED(hr)) return Fail("Load", hr);

  // Zeroed, so a field that a getter leaves untouched while reporting success prints as an empty
  // string.
  wchar_t target[MAX_PATH] = {};
  wchar_t arguments[INFOTIPSIZE] = {};
  wchar_t folder[MAX_PATH] = {};
  wchar_t icon[MAX_PATH] = {};
  wchar_t description[INFOTIPSIZE] = {};
  int iconIndex = -1;
  int show = 0;
  WORD hotkey = 0;
  // The raw path: what was stored, without expanding or resolving it.
  if (FAILED(hr = link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)))
    return Fail("GetPath", hr);
  if (FAILED(hr = link->GetArguments(arguments, INFOTIPSIZE))) return Fail("GetArguments", hr);
  if (FAILED(hr = link->GetWorkingDirectory(folder, MAX_PATH)))
    return Fail("GetWorkingDirectory", hr);
  if (FAILED(hr = link->GetIconLocation(icon, MAX_PATH, &iconIndex)))
    return Fail("GetIconLocation", hr);
  if (FAILED(hr = link->GetDescription(description, INFOTIPSIZE)))
    return Fail("GetDescription", hr);
  if (FAILED(hr = link->GetShowCmd(&show))) return Fail("GetShowCmd", hr);
  if (FAILED(hr = link->GetHotkey(&hotkey))) return Fail("GetHotkey", hr);

  // Reached only when all getters have succeeded, so stdout holds a whole object or nothing.
  std::printf(
      "{\"target\": %s, \"arguments\": %s, \"workingDirectory\": %s, \"iconPath\": %s, "
      "\"iconIndex\": %d, \"description\": %s, \"showCommand\": %d, \"hotkey\": %u}\n",
      Json(target).c_str(), Json(arguments).c_str(), Json(folder).c_str(), Json(icon).c_str(),
      iconIndex, Json(description).c_str(), show, static_cast<unsigned>(hotkey));
  return 0;
}
