// What the CD drive tests ask Windows itself, one JSON line per answer:
//   tool_cd type ROOT                  {"type": n} (GetDriveTypeW; 5 is a CD-ROM drive)
//   tool_cd attributes PATH...         {"path": p, "attributes": n}, or {"path": p, "error": n}
//   tool_cd profile FILE SECTION KEY   {"value": text} as GetPrivateProfileStringW reads it
//                                      (AutoPlay's reader of autorun.inf), or {"missing": true}
//   tool_cd image PID                  {"image": path} of a running process, or {"error": n}
// Exit code 2 on a wrong command line.
#include <cstdio>
#include <string>

#include "os/win32/UniqueHandle.h"
#include "tests/e2e/tools/ToolMain.h"

namespace {

using tool::Json;

std::string Number(int64_t value) {
  return os::ToUtf8(os::DecimalText(value));
}

void Attributes(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    tool::Print("{\"path\":" + Json(path) + ",\"error\":" + Number(::GetLastError()) + "}");
    return;
  }
  tool::Print("{\"path\":" + Json(path) + ",\"attributes\":" + Number(attributes) + "}");
}

void Profile(const std::wstring& file, const std::wstring& section, const std::wstring& key) {
  // A default that no file holds tells a missing key from an empty value.
  const wchar_t* const missing = L"\x1b<missing>";
  wchar_t value[4096];
  ::GetPrivateProfileStringW(section.c_str(), key.c_str(), missing, value, 4096, file.c_str());
  if (std::wstring(value) == missing)
    tool::Print("{\"missing\":true}");
  else
    tool::Print("{\"value\":" + Json(value) + "}");
}

void Image(DWORD pid) {
  os::win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  wchar_t path[32768];
  DWORD length = 32768;
  if (!process.Valid() || !::QueryFullProcessImageNameW(process.Get(), 0, path, &length)) {
    tool::Print("{\"error\":" + Number(::GetLastError()) + "}");
    return;
  }
  tool::Print("{\"image\":" + Json(std::wstring(path, length)) + "}");
}

int Usage() {
  std::fprintf(stderr,
               "usage: tool_cd type ROOT | attributes PATH... | profile FILE SECTION KEY |"
               " image PID\n");
  return 2;
}

}  // namespace

int tool::Main() {
  const std::optional<std::vector<std::wstring>> args = tool::Arguments();
  if (!args || args->empty()) return Usage();
  const std::wstring& command = (*args)[0];
  if (command == L"type" && args->size() == 2) {
    tool::Print("{\"type\":" + Number(::GetDriveTypeW((*args)[1].c_str())) + "}");
  } else if (command == L"attributes" && args->size() >= 2) {
    for (size_t i = 1; i < args->size(); ++i) Attributes((*args)[i]);
  } else if (command == L"profile" && args->size() == 4) {
    Profile((*args)[1], (*args)[2], (*args)[3]);
  } else if (command == L"image" && args->size() == 2) {
    Image(static_cast<DWORD>(std::stoul((*args)[1])));
  } else {
    return Usage();
  }
  return 0;
}
