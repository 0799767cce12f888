// The copy of the run's log at the path an unattended run was given (/log):
// written through its folder's handle, never through a link, all or nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "installer/log/InstallLog.h"
#include "installer/log/InstallLogFile.h"
#include "installer/log/LogCopy.h"
#include "tests/fakes/FakeLogSink.h"
#include "tests/fakes/FakeSystem.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kOld = "an older file\r\n";

bool HasTemporary(const FakeSystem& system) {
  for (const auto& [path, content] : system.files)
    if (path.find(L".MoriVane.tmp") != std::wstring::npos) return true;
  return false;
}

struct Target {
  const char* name;
  std::wstring path;  // as the caller gave it
  std::function<void(FakeSystem&)> arrange;
  std::wstring fullPath;
  // What the log's line tells after the path; "written" for a copy.
  std::wstring outcome;
  // The file at the full path afterwards: the copy, an older file kept, or
  // nothing there at all.
  enum { Copy, Kept, None } after;
};

TEST(LogCopyTest, EachTargetIsWrittenOrRefusedAsItIs) {
  const auto folders = [](FakeSystem& s) {
    s.directories.insert(L"C:\\Logs");
    s.directories.insert(L"C:\\Setup");
  };
  const auto older = [&](const std::function<void(FakeSystem&)>& mark) {
    return [&folders, mark](FakeSystem& s) {
      folders(s);
      s.AddFile(L"C:\\Logs\\run.log", kOld);
      mark(s);
    };
  };
  const Target targets[] = {
      {"a new file", L"C:\\Logs\\run.log", folders, L"C:\\Logs\\run.log", L"written", Target::Copy},
      {"a plain file is replaced", L"C:\\Logs\\run.log", older([](FakeSystem&) {}),
       L"C:\\Logs\\run.log", L"written", Target::Copy},
      {"relative: against the current directory", L"logs\\run.log",
       [&](FakeSystem& s) {
         folders(s);
         s.directories.insert(L"C:\\Setup\\logs");
       },
       L"C:\\Setup\\logs\\run.log", L"written", Target::Copy},
      {"read-only", L"C:\\Logs\\run.log",
       older([](FakeSystem& s) { s.readOnlyFiles.insert(L"C:\\Logs\\run.log"); }),
       L"C:\\Logs\\run.log", L"refused: a read-only file", Target::Kept},
      {"a link to a file", L"C:\\Logs\\run.log",
       older([](FakeSystem& s) { s.fileLinks.insert(L"C:\\Logs\\run.log"); }), L"C:\\Logs\\run.log",
       L"refused: a link", Target::Kept},
      {"a second name", L"C:\\Logs\\run.log",
       older([](FakeSystem& s) { s.secondNames.insert(L"C:\\Logs\\run.log"); }),
       L"C:\\Logs\\run.log", L"refused: a file with a second name (hard link)", Target::Kept},
      {"a junction on the way", L"C:\\Logs\\sub\\run.log",
       [&](FakeSystem& s) {
         folders(s);
         s.directories.insert(L"C:\\Logs\\sub");
         s.links[L"C:\\Logs"] = L"S-1-5-21-1-2-3-1001";
       },
       L"C:\\Logs\\sub\\run.log", L"refused: C:\\Logs is a link", Target::None},
      {"a folder", L"C:\\Logs\\run.log",
       [&](FakeSystem& s) {
         folders(s);
         s.directories.insert(L"C:\\Logs\\run.log");
       },
       L"C:\\Logs\\run.log", L"refused: a folder", Target::None},
      {"a path that ends in a backslash", L"C:\\Logs\\", folders, L"C:\\Logs\\",
       L"refused: a folder", Target::None},
      {"the folder is missing", L"C:\\Missing\\run.log", folders, L"C:\\Missing\\run.log",
       L"not written: the folder C:\\Missing does not exist", Target::None},
      {"the installation log's own folder", L"C:\\ProgramData\\MoriVane\\run.log",
       [&](FakeSystem& s) {
         folders(s);
         s.directories.insert(L"C:\\ProgramData");
         s.directories.insert(L"C:\\ProgramData\\MoriVane");
       },
       L"C:\\ProgramData\\MoriVane\\run.log", L"refused: the folder of the installation log",
       Target::None},
      {"the disk is full: the older file stays", L"C:\\Logs\\run.log", older([](FakeSystem& s) {
         s.allow = [](const std::wstring& op, const std::wstring&) { return op != L"Write"; };
       }),
       L"C:\\Logs\\run.log", L"not written: ディスクに十分な空き領域がありません。", Target::Kept},
  };
  for (const Target& target : targets) {
    SCOPED_TRACE(target.name);
    FakeSystem system;
    ScopedSystem scopedSystem(system);
    FakeLogSink log;
    log.path = L"C:\\ProgramData\\MoriVane\\MoriVaneInstaller.log";
    ScopedLogSink scopedLog(log);
    target.arrange(system);
    install_log::Step(L"row Icon: 完了");
    const std::string before = log.text;

    const std::optional<std::wstring> failure = install_log::CopyTo(target.path);

    const std::wstring line = L"log copy " + target.fullPath + L": " + target.outcome;
    EXPECT_EQ(log.Lines().back(), line);
    EXPECT_EQ(failure, target.outcome == L"written" ? std::nullopt : std::optional(line));
    switch (target.after) {
      case Target::Copy:
        // The lines up to the copy, not the copy's own line.
        EXPECT_EQ(system.Content(target.fullPath), kBom + before);
        EXPECT_FALSE(system.unflushed.count(target.fullPath));
        break;
      case Target::Kept:
        EXPECT_EQ(system.Content(target.fullPath), kOld);
        break;
      case Target::None:
        EXPECT_FALSE(system.files.count(target.fullPath));
        break;
    }
    EXPECT_FALSE(HasTemporary(system));
    // Nothing made on the way.
    EXPECT_FALSE(system.directories.count(L"C:\\Missing"));
  }
}

// The real log: what was kept before the installation started, the steps of
// its folder and what came later, all in the copy.
TEST(LogCopyTest, TheCopyHoldsTheWholeRunUpToItsMoment) {
  FakeSystem system;
  ScopedSystem scopedSystem(system);
  system.directories.insert(L"C:\\ProgramData");
  system.directories.insert(L"C:\\Logs");
  const std::wstring logPath = L"C:\\ProgramData\\MoriVane\\MoriVaneInstaller.log";
  install_log::LogFile log;
  ScopedLogSink scopedLog(log);
  install_log::Step(L"before the installation");
  install_log::Begin();
  install_log::Step(L"during the installation");

  ASSERT_EQ(install_log::CopyTo(L"C:\\Logs\\run.log"), std::nullopt);
  install_log::Step(L"after the copy");

  const std::string copy = system.Content(L"C:\\Logs\\run.log");
  const std::string file = system.Content(logPath);
  ASSERT_EQ(copy.rfind(kBom, 0), 0u);
  // The log file: its own mark, then the same lines, then the copy's line.
  ASSERT_EQ(file.rfind(kBom + copy.substr(kBom.size()), 0), 0u) << file;
  EXPECT_NE(copy.find("before the installation"), std::string::npos);
  EXPECT_NE(copy.find("folder C:\\ProgramData\\MoriVane: created"), std::string::npos) << copy;
  EXPECT_NE(copy.find("during the installation"), std::string::npos);
  EXPECT_EQ(copy.find("log copy"), std::string::npos);
  EXPECT_NE(file.find("log copy C:\\Logs\\run.log: written"), std::string::npos);
  EXPECT_EQ(copy.find("after the copy"), std::string::npos);
}

}  // namespace
