// What the installer's system layer reads of a path that may be a link:
//   tool_link_owner PATH
// prints {"link": false} for no link, else {"link": true, "owner": SID text}
// (empty when unreadable).
#include "os/win32/LinkOwner.h"
#include "tests/e2e/tools/ToolMain.h"

int tool::Main() {
  return tool::RunReportingFatal([](const std::vector<std::wstring>& args) {
    if (args.size() != 1) return 2;
    const std::optional<std::wstring> owner = os::win32::LinkOwner(args[0]);
    tool::Print(owner ? "{\"link\":true,\"owner\":" + tool::Json(*owner) + "}"
                      : std::string("{\"link\":false}"));
    return 0;
  });
}
