// Runs the Access runtime stage alone, without the wizard, against the real
// system, the real HTTPS client and the download server the programs are
// built for. Prints one JSON line per text that the row "Runtime" shows, then
// {"done":true}.
//
//   tool_runtime server|media [--architecture N]
//   tool_runtime verify PATH...   (the signature check alone, one line per file)
//
// --architecture makes the stage see another native processor architecture
// (0 x86, 12 ARM64), so that the registry route runs on this machine.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/CRuntime.h"
#include "installer/TThreadAppData.h"
#include "net/win32/WinHttpClient.h"
#include "os/win32/Win32System.h"
#include "tests/e2e/tools/ToolMain.h"
#include "ui/Controls.h"
// After windows.h.
#include <fcntl.h>
#include <io.h>

namespace {

using tool::Json;
using tool::Print;

class Machine : public os::Win32System {
 public:
  explicit Machine(std::optional<uint16_t> architecture) : architecture_(architecture) {}
  uint16_t NativeArchitecture() override {
    return architecture_ ? *architecture_ : Win32System::NativeArchitecture();
  }

 private:
  std::optional<uint16_t> architecture_;
};

// Prints the row "Runtime" whenever the grid changes.
class RowPrinter : public ui::Peer {
 public:
  explicit RowPrinter(ui::TValueListEditor& editor) : editor_(editor) {}
  void Changed(ui::Property) override {
    for (const std::wstring& line : editor_.Strings())
      if (ui::TValueListEditor::NameOf(line) == L"Runtime")
        Print("{\"status\":" + Json(ui::TValueListEditor::ValueOf(line)) + "}");
  }

 private:
  ui::TValueListEditor& editor_;
};

int Verify(const std::vector<std::wstring>& paths) {
  os::Win32System system;
  for (const std::wstring& path : paths)
    Print("{\"verify\":" + Json(path) +
          ",\"ok\":" + (system.SignatureVerifies(path) ? "true" : "false") + "}");
  return 0;
}

int Run(const std::vector<std::wstring>& args) {
  if (!args.empty() && args[0] == L"verify")
    return Verify(std::vector<std::wstring>(args.begin() + 1, args.end()));
  if (args.empty() || (args[0] != L"server" && args[0] != L"media")) {
    Print("{\"usage\":\"tool_runtime server|media [--architecture N]\"}");
    return 2;
  }
  std::optional<uint16_t> architecture;
  if (args.size() == 3 && args[1] == L"--architecture")
    architecture = static_cast<uint16_t>(std::stoi(args[2]));

  Machine system(architecture);
  os::SetSystem(&system);
  net::WinHttpClient http{net::TlsHandler{}};
  ui::TValueListEditor editor(nullptr, L"ValueListEditor1");
  editor.SetPeer(std::make_unique<RowPrinter>(editor));
  {
    // No application object: the status hand-offs run at once on this thread.
    TThreadAppData worker(http, editor);
    worker.AddStatusRow(L"Runtime=待機");
    CRuntime runtime(http, worker);
    if (args[0] == L"media")
      runtime.InstallFromMedia();
    else
      runtime.InstallFromServer();
  }
  editor.SetPeer(nullptr);
  os::SetSystem(nullptr);
  Print("{\"done\":true}");
  return 0;
}

}  // namespace

int tool::Main() {
  _setmode(_fileno(stdout), _O_BINARY);
  return tool::RunReportingFatal(Run);
}
