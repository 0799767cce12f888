// A held folder (os::Folder over Win32) doing one thing, for the Wine tests:
//
//   tool_folder [--pause] COMMAND FOLDER [ARGUMENTS]
//
//   path FOLDER                       the folder's path as read from its handle
//   inspect FOLDER NAME               what the name is, read without following it
//   open FOLDER NAME create|existing  a folder below, held as FOLDER is
//   make FOLDER NAME admins|users     a new folder below, made with that security,
//                                     then NAME\made.txt created through its handle
//   list FOLDER                       the names in the folder
//   owner FOLDER                      the folder's owner (SID)
//   create FOLDER NAME TEXT           a new file holding TEXT (UTF-8)
//   read FOLDER NAME                  the file's text
//   append FOLDER NAME TEXT           TEXT added at the end; the size it had
//   rename FOLDER FROM TO replace|keep
//   remove FOLDER NAME
//   set-read-only FOLDER NAME on|off  the attribute set or cleared; whether it had it
//   protect FOLDER admins|users NAME  the folder's DACL set, then NAME
//                                     created through the same handle
//   run-folder FOLDER                 a run folder made in FOLDER, with a file in it,
//                                     then destroyed
//
// Prints one JSON line: {"ok": true, ...} or {"ok": false, "error": code}.
// With --pause it prints {"held": path} once FOLDER is held (for run-folder:
// once the run folder is made) and waits for a line on its standard input
// before it goes on, so that a test can change things meanwhile.
#include <cstdio>

#include "os/Folder.h"
#include "os/win32/Win32System.h"
#include "tests/e2e/tools/ToolMain.h"

namespace {

std::string Bool(bool value) {
  return value ? "true" : "false";
}

void Pause(bool pause, const std::wstring& path) {
  if (!pause) return;
  tool::Print("{\"held\":" + tool::Json(path) + "}");
  char line[64];
  std::fgets(line, sizeof line, stdin);
}

void WriteText(os::WritableFile& file, const std::wstring& text) {
  const std::string bytes = os::ToUtf8(text);
  file.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  file.FlushAndClose();
}

// The command's fields after "ok": true.
std::string Run(os::Folder& folder, const std::wstring& command,
                const std::vector<std::wstring>& args, bool pause) {
  const auto arg = [&](size_t i) -> const std::wstring& {
    if (i >= args.size()) throw os::Error(L"missing argument", ERROR_BAD_ARGUMENTS);
    return args[i];
  };
  if (command == L"path") return ",\"path\":" + tool::Json(folder.Path());
  if (command == L"inspect") {
    const std::optional<os::EntryInfo> info = folder.Inspect(arg(0));
    if (!info) return ",\"found\":false";
    return ",\"found\":true,\"directory\":" + Bool(info->directory) +
           ",\"link\":" + Bool(info->link) + ",\"readOnly\":" + Bool(info->readOnly) +
           ",\"names\":" + std::to_string(info->names) + ",\"size\":" + std::to_string(info->size) +
           ",\"lastWrite\":" + std::to_string(info->lastWrite);
  }
  if (command == L"open")
    return ",\"path\":" + tool::Json(folder.OpenFolder(arg(0), arg(1) == L"create")->Path());
  if (command == L"make") {
    const std::unique_ptr<os::Folder> made =
        folder.CreateFolder(arg(0), arg(1) == L"users" ? os::FolderSecurity::UsersCreate
                                                       : os::FolderSecurity::AdministratorsOnly);
    WriteText(*made->CreateFile(L"made.txt"), L"made");
    return ",\"path\":" + tool::Json(made->Path());
  }
  if (command == L"list") {
    std::string names;
    for (const std::wstring& name : folder.List()) {
      if (!names.empty()) names += ',';
      names += tool::Json(name);
    }
    return ",\"names\":[" + names + "]";
  }
  if (command == L"owner") return ",\"owner\":" + tool::Json(folder.Owner());
  if (command == L"create") {
    WriteText(*folder.CreateFile(arg(0)), arg(1));
    return "";
  }
  if (command == L"read") {
    const std::vector<uint8_t> bytes = folder.ReadFile(arg(0), os::kWholeFile);
    return ",\"text\":" + tool::Json(os::FromUtf8(std::string(bytes.begin(), bytes.end())));
  }
  if (command == L"append") {
    uint64_t size = 0;
    WriteText(*folder.OpenAppend(arg(0), size), arg(1));
    return ",\"size\":" + std::to_string(size);
  }
  if (command == L"rename") {
    folder.Rename(arg(0), arg(1), arg(2) == L"replace");
    return "";
  }
  if (command == L"remove") return ",\"removed\":" + Bool(folder.Remove(arg(0)));
  if (command == L"set-read-only")
    return ",\"had\":" + Bool(folder.SetReadOnly(arg(0), arg(1) == L"on"));
  if (command == L"protect") {
    const std::wstring before = folder.Owner();
    folder.Protect(arg(0) == L"users" ? os::FolderSecurity::UsersCreate
                                      : os::FolderSecurity::AdministratorsOnly);
    const std::wstring after = folder.Owner();
    WriteText(*folder.CreateFile(arg(1)), L"after");
    return ",\"ownerBefore\":" + tool::Json(before) + ",\"ownerAfter\":" + tool::Json(after);
  }
  if (command == L"run-folder") {
    std::unique_ptr<os::Folder> run = folder.CreateRunFolder();
    const std::wstring path = run->Path();
    WriteText(*run->CreateFile(L"program.exe"), L"MZ");
    Pause(pause, path);
    run.reset();
    return ",\"path\":" + tool::Json(path);
  }
  throw os::Error(L"unknown command", ERROR_BAD_ARGUMENTS);
}

}  // namespace

int tool::Main() {
  return tool::RunReportingFatal([](const std::vector<std::wstring>& all) {
    std::vector<std::wstring> args = all;
    const bool pause = !args.empty() && args.front() == L"--pause";
    if (pause) args.erase(args.begin());
    if (args.size() < 2) return 2;
    const std::wstring command = args[0];
    try {
      os::Win32System system;
      const std::unique_ptr<os::Folder> folder = system.OpenFolder(args[1]);
      if (command != L"run-folder") Pause(pause, folder->Path());
      const std::string fields =
          Run(*folder, command, std::vector<std::wstring>(args.begin() + 2, args.end()), pause);
      tool::Print("{\"ok\":true" + fields + "}");
    } catch (const os::Error& e) {
      tool::Print("{\"ok\":false,\"error\":" + std::to_string(e.Code()) + "}");
    }
    return 0;
  });
}
