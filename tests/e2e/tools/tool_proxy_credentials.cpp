// The wizard's question for a proxy's user name and password, asked from a
// worker thread as the download asks it, owned by this tool's window.
//
//   tool_proxy_credentials HOST:PORT
//
// Prints what the question returned: {"answered": true, "user": ...,
// "password": ...} or {"answered": false}.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/wizard/WizardFrontEnd.h"
#include "net/HttpClient.h"
#include "tests/e2e/tools/ToolMain.h"
#include "ui/Application.h"
#include "ui/Form.h"
#include "ui/Thread.h"
#include "ui/win32/Win32Platform.h"

namespace {

using tool::Json;
using tool::Print;

class OwnerForm : public ui::TForm {
 public:
  explicit OwnerForm(ui::TApplication* owner) : ui::TForm(owner, L"OwnerForm") {
    SetCaption(L"tool_proxy_credentials");
    SetClientSize(400, 120);
  }
};

class Asking : public ui::TThread {
 public:
  explicit Asking(std::wstring proxy) : proxy_(std::move(proxy)) {}
  ~Asking() override { StopAndWait(); }

 protected:
  void Execute() override {
    const std::optional<net::ProxyCredentials> typed =
        WizardFrontEnd::AskUserForProxyCredentials(proxy_);
    if (!typed) {
      Print("{\"answered\":false}");
      return;
    }
    Print("{\"answered\":true,\"user\":" + Json(typed->user) +
          ",\"password\":" + Json(typed->password) + "}");
  }

 private:
  std::wstring proxy_;
};

int Run(const std::wstring& proxy) {
  ui::TApplication app(std::make_unique<ui::Win32Platform>());
  app.Initialize();
  app.CreateForm<OwnerForm>();
  Asking asking(proxy);
  asking.OnTerminate = [&app](ui::TThread*) { app.Terminate(); };
  // The question waits for the message loop, so the window is on screen
  // before it is asked.
  asking.Start();
  app.Run();
  asking.WaitFor();
  app.DestroyMainForm();
  if (asking.FatalException()) std::rethrow_exception(asking.FatalException());
  return 0;
}

}  // namespace

int tool::Main() {
  return tool::RunReportingFatal([](const std::vector<std::wstring>& args) {
    if (args.size() != 1) {
      Print("{\"fatal\":\"usage: tool_proxy_credentials HOST:PORT\"}");
      return 2;
    }
    return Run(args[0]);
  });
}
