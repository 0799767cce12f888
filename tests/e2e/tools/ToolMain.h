#pragma once

// What the Wine test tools share: the entry points, the arguments, the JSON
// lines they print and the CPU time the benchmarks take. Included once per
// tool, which defines tool::Main().
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/Text.h"
#include "os/win32/Windows.h"
#include "ui/Error.h"
// After windows.h.
#include <shellapi.h>

namespace tool {

int Main();

// The arguments after the program's own name; none when the command line
// cannot be read.
inline std::optional<std::vector<std::wstring>> Arguments() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return std::nullopt;
  std::vector<std::wstring> args(argv + 1, argv + count);
  ::LocalFree(argv);
  return args;
}

// A JSON string, UTF-8.
inline std::string Json(const std::wstring& text) {
  std::string out = "\"";
  for (const char c : os::ToUtf8(text)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One line, flushed at once: the tests read the lines as they come.
inline void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// User and kernel time of the whole process (every thread), in seconds; -1
// when the system does not tell.
inline double CpuSeconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

// Runs the tool on its arguments. Whatever it throws becomes the line
// {"fatal": message} and exit code 1; an unreadable command line, exit code 3.
inline int RunReportingFatal(const std::function<int(const std::vector<std::wstring>&)>& run) {
  const std::optional<std::vector<std::wstring>> args = Arguments();
  if (!args) return 3;
  try {
    return run(*args);
  } catch (const ui::Exception& e) {
    Print("{\"fatal\":" + Json(e.Message()) + "}");
  } catch (const std::exception& e) {
    Print("{\"fatal\":" + Json(os::FromUtf8(e.what())) + "}");
  }
  return 1;
}

}  // namespace tool

// The tools build with or without the wide entry point; the arguments come
// from GetCommandLineW either way.
int main() {
  return tool::Main();
}
int wmain() {
  return tool::Main();
}
