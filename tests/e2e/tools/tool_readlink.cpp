// Reads a shortcut file back through IShellLinkW and prints its fields as one
// JSON object (UTF-8) on stdout. Exit code 0 on success, 1 on any failure.
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "os/win32/Windows.h"

namespace {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_) p_->Release();
  }
  T** Out() { return &p_; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
};

class ComScope {
 public:
  ComScope() : result_(::CoInitialize(nullptr)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

std::string Json(const std::wstring& text) {
  std::string out = "\"";
  for (const char c : Utf8(text)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

int Fail(const char* what, HRESULT result) {
  std::fprintf(stderr, "%s failed: 0x%08lx\n", what, static_cast<unsigned long>(result));
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tool_readlink <file.lnk>\n");
    return 2;
  }
  ComScope com;
  if (FAILED(com.Result())) return Fail("CoInitialize", com.Result());
  ComRef<IShellLinkW> link;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.Out()));
  if (FAILED(hr)) return Fail("CoCreateInstance", hr);
  ComRef<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Out()));
  if (FAILED(hr)) return Fail("QueryInterface", hr);
  hr = file->Load(argv[1], STGM_READ);
  if (FAILED(hr)) return Fail("Load", hr);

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

  std::printf(
      "{\"target\": %s, \"arguments\": %s, \"workingDirectory\": %s, \"iconPath\": %s, "
      "\"iconIndex\": %d, \"description\": %s, \"showCommand\": %d, \"hotkey\": %u}\n",
      Json(target).c_str(), Json(arguments).c_str(), Json(folder).c_str(), Json(icon).c_str(),
      iconIndex, Json(description).c_str(), show, static_cast<unsigned>(hotkey));
  return 0;
}
