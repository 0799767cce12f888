// Runs the Access runtime stage alone, without the wizard, against the real
// system, the real HTTPS client and the download server the programs are
// built for. Prints one JSON line per text that the row "Runtime" shows, then
// {"done":true}.
//
//   tool_runtime server|media [--architecture N]
//   tool_runtime hold PATH   (the hold on a verified program, one line per step)
//
// --architecture makes the stage see another native processor architecture
// (0 x86, 12 ARM64), so that the registry route runs on this machine.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/job/TThreadAppData.h"
#include "installer/runtime/CRuntime.h"
#include "installer/wizard/WizardFrontEnd.h"
#include "net/win32/WinHttpClient.h"
#include "os/win32/UniqueHandle.h"
#include "os/win32/Win32System.h"
#include "tests/e2e/tools/StandIn.h"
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

void Step(const char* name, bool ok) {
  const DWORD error = ok ? 0 : ::GetLastError();
  Print(std::string("{\"step\":\"") + name + "\",\"ok\":" + (ok ? "true" : "false") +
        ",\"error\":" + std::to_string(error) + "}");
}

bool Ended(os::Process* process) {
  return process && process->Wait(60000) == os::Process::WaitResult::Ended;
}

// Holds the signed program at `path` and tries, while it is held, what
// another process of the user could do to it, then starts it as the stage
// does; after the release it deletes it. The attempts run in this
// process: sharing is judged per handle, not per process.
int Hold(const std::wstring& path) {
  os::Win32System system;
  std::unique_ptr<os::HeldFile> held = system.HoldIfSigned(path);
  Step("hold", held != nullptr);
  if (!held) return 1;

  os::win32::UniqueHandle writer(::CreateFileW(
      path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  Step("write", writer.Valid());
  writer.Reset();
  Step("delete", ::DeleteFileW(path.c_str()) != FALSE);
  const std::wstring moved = path + L".moved";
  Step("rename", ::MoveFileExW(path.c_str(), moved.c_str(), 0) != FALSE);
  const std::wstring other = path + L".other";
  Step("other", standin::WriteWhole(other, "MZ other"));
  Step("replace", ::MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE);
  Step("copy over", ::CopyFileW(other.c_str(), path.c_str(), FALSE) != FALSE);

  uint32_t error = 0;
  os::ProcessStart start;
  start.application = path;
  start.commandLine = L"\"" + path + L"\" held-create";
  const std::unique_ptr<os::Process> process = system.CreateProcess(start, error);
  ::SetLastError(error);
  Step("create process", Ended(process.get()));

  held.reset();
  Step("delete released", ::DeleteFileW(path.c_str()) != FALSE);
  return 0;
}

int Run(const std::vector<std::wstring>& args) {
  if (args.size() == 2 && args[0] == L"hold") return Hold(args[1]);
  if (args.empty() || (args[0] != L"server" && args[0] != L"media")) {
    Print("{\"usage\":\"tool_runtime server|media [--architecture N] | hold PATH\"}");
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
    WizardFrontEnd frontEnd(editor);
    TThreadAppData worker(http, frontEnd);
    worker.AddStatusRow(L"Runtime=待機");
    CRuntime runtime(http, worker.Job());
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
