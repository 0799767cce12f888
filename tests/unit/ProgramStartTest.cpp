#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer/runtime/ProgramEnvironment.h"
#include "tests/unit/RuntimeFixture.h"

namespace runtime_test {
namespace {

using Entries = std::vector<std::wstring>;

// What a 32-bit program on 64-bit Windows is told by the system.
os::MachineFacts Wow64Machine() {
  os::MachineFacts facts;
  facts.windowsFolder = L"C:\\Windows";
  facts.systemFolder = L"C:\\Windows\\system32";
  facts.programFiles = L"C:\\Program Files (x86)";
  facts.programFilesX86 = L"C:\\Program Files (x86)";
  facts.programFilesNative = L"C:\\Program Files";
  facts.commonFiles = L"C:\\Program Files (x86)\\Common Files";
  facts.commonFilesX86 = L"C:\\Program Files (x86)\\Common Files";
  facts.commonFilesNative = L"C:\\Program Files\\Common Files";
  facts.programData = L"C:\\ProgramData";
  facts.publicFolder = L"C:\\Users\\Public";
  facts.profile = L"C:\\Users\\田中";
  facts.roamingAppData = L"C:\\Users\\田中\\AppData\\Roaming";
  facts.localAppData = L"C:\\Users\\田中\\AppData\\Local";
  facts.computerName = L"GENBA-PC";
  facts.userName = L"田中";
  facts.architecture = os::kArchitectureIntel;
  facts.processorLevel = 6;
  facts.processorRevision = 0x9e0a;
  facts.processors = 8;
  return facts;
}

// The whole environment, in the order of the block, and nothing else: no
// variable of the user's can reach a program that runs elevated.
TEST(ProgramEnvironmentTest, IsWhatTheSystemSaysSortedAsWindowsWantsIt) {
  const std::wstring temp = L"C:\\ProgramData\\MoriVane\\MoriVane-1\\MoriVane-2";
  EXPECT_EQ(ProgramEnvironment(Wow64Machine(), os::kArchitectureAmd64, temp),
            (Entries{
                L"ALLUSERSPROFILE=C:\\ProgramData",
                L"APPDATA=C:\\Users\\田中\\AppData\\Roaming",
                L"CommonProgramFiles=C:\\Program Files (x86)\\Common Files",
                L"CommonProgramFiles(x86)=C:\\Program Files (x86)\\Common Files",
                L"CommonProgramW6432=C:\\Program Files\\Common Files",
                L"COMPUTERNAME=GENBA-PC",
                L"ComSpec=C:\\Windows\\system32\\cmd.exe",
                L"HOMEDRIVE=C:",
                L"HOMEPATH=\\Users\\田中",
                L"LOCALAPPDATA=C:\\Users\\田中\\AppData\\Local",
                L"NUMBER_OF_PROCESSORS=8",
                L"OS=Windows_NT",
                L"Path=C:\\Windows\\system32;C:\\Windows;C:\\Windows\\system32\\Wbem;"
                L"C:\\Windows\\system32\\WindowsPowerShell\\v1.0",
                L"PATHEXT=.COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC",
                L"PROCESSOR_ARCHITECTURE=x86",
                L"PROCESSOR_ARCHITEW6432=AMD64",
                L"PROCESSOR_LEVEL=6",
                L"PROCESSOR_REVISION=9e0a",
                L"ProgramData=C:\\ProgramData",
                L"ProgramFiles=C:\\Program Files (x86)",
                L"ProgramFiles(x86)=C:\\Program Files (x86)",
                L"ProgramW6432=C:\\Program Files",
                L"PUBLIC=C:\\Users\\Public",
                L"SystemDrive=C:",
                L"SystemRoot=C:\\Windows",
                L"TEMP=" + temp,
                L"TMP=" + temp,
                L"USERNAME=田中",
                L"USERPROFILE=C:\\Users\\田中",
                L"windir=C:\\Windows",
            }));
}

// Only 64-bit Windows has the x86 and native folders apart; only a program
// of another bitness than Windows' is told the native processor.
TEST(ProgramEnvironmentTest, BitnessVariablesFollowTheMachine) {
  const struct {
    const char* name;
    uint16_t program;
    uint16_t native;
    bool wow64;
    bool x86Folders;
  } cases[] = {
      {"32-bit program, 64-bit Windows", os::kArchitectureIntel, os::kArchitectureAmd64, true,
       true},
      {"64-bit program, 64-bit Windows", os::kArchitectureAmd64, os::kArchitectureAmd64, false,
       true},
      {"32-bit Windows", os::kArchitectureIntel, os::kArchitectureIntel, false, false},
      {"32-bit program, ARM64 Windows", os::kArchitectureIntel, os::kArchitectureArm64, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os::MachineFacts facts = Wow64Machine();
    facts.architecture = c.program;
    const Entries entries = ProgramEnvironment(facts, c.native, L"T");
    const auto has = [&](const std::wstring& name) {
      return std::any_of(entries.begin(), entries.end(), [&](const std::wstring& entry) {
        return entry.rfind(name + L"=", 0) == 0;
      });
    };
    EXPECT_EQ(has(L"PROCESSOR_ARCHITEW6432"), c.wow64);
    for (const wchar_t* name :
         {L"ProgramFiles(x86)", L"CommonProgramFiles(x86)", L"ProgramW6432", L"CommonProgramW6432"})
      EXPECT_EQ(has(name), c.x86Folders) << name;
  }
}

// A value the system could not tell is left out, never set empty or made up;
// Path keeps what can be named.
TEST(ProgramEnvironmentTest, WhatTheSystemCannotTellIsLeftOut) {
  const Entries entries = ProgramEnvironment(os::MachineFacts{}, os::kArchitectureIntel, L"T");
  EXPECT_EQ(entries, (Entries{L"OS=Windows_NT",
                              L"PATHEXT=.COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC",
                              L"PROCESSOR_ARCHITECTURE=x86", L"TEMP=T", L"TMP=T"}));
  os::MachineFacts windowsOnly;
  windowsOnly.windowsFolder = L"D:\\WIN";
  const Entries some = ProgramEnvironment(windowsOnly, os::kArchitectureIntel, L"T");
  EXPECT_NE(std::find(some.begin(), some.end(), L"Path=D:\\WIN"), some.end());
  EXPECT_NE(std::find(some.begin(), some.end(), L"SystemDrive=D:"), some.end());
}

// Under Wine, its own variables go along (never in place of ours), and
// nothing else of the environment.
TEST(ProgramEnvironmentTest, WinesOwnVariablesGoAlongUnderWine) {
  os::MachineFacts facts;
  facts.wineEnvironment = {L"WINEPREFIX=/tmp/prefix",
                           L"DISPLAY=:99",
                           L"TEMP=Z:\\tmp",
                           L"COR_PROFILER_PATH=C:\\x.dll",
                           L"__COMPAT_LAYER=RunAsInvoker",
                           L"windir=C:\\Other"};
  EXPECT_EQ(
      ProgramEnvironment(facts, os::kArchitectureIntel, L"T"),
      (Entries{L"DISPLAY=:99", L"OS=Windows_NT",
               L"PATHEXT=.COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC",
               L"PROCESSOR_ARCHITECTURE=x86", L"TEMP=T", L"TMP=T", L"WINEPREFIX=/tmp/prefix"}));
}

// By name in upper case: "_" (0x5F) comes after the letters, and a name that
// begins another comes first.
TEST(ProgramEnvironmentTest, SortsByTheNameInUpperCase) {
  Entries entries{L"ab=1", L"A_B=2", L"Ab(=3", L"A=4", L"a=b=5"};
  SortEnvironment(entries);
  EXPECT_EQ(entries, (Entries{L"A=4", L"a=b=5", L"ab=1", L"Ab(=3", L"A_B=2"}));
}

// Each program by its verified path (lpApplicationName), in the run folder,
// with the environment above and the run's own temp folder.
TEST_F(RuntimeTest, ProgramsStartInTheRunFolderWithAnEnvironmentOfTheirOwn) {
  system.machine = Wow64Machine();
  ServeAll();
  installingFiles = {kX64};
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();
  EXPECT_EQ(Row(), L"完了");

  const Entries environment =
      ProgramEnvironment(system.machine, os::kArchitectureAmd64, kProgramTemp);
  const std::wstring installer = kRunFolder + L"\\" + kX64;
  ASSERT_EQ(system.processStarts.size(), 3u);
  const struct {
    std::wstring application;
    std::wstring commandLine;
    int show;
  } expected[] = {{kProbe, kProbe + L" ", 5},
                  {installer, L"\"" + installer + L"\" /quiet", 1},
                  {kProbe, kProbe + L" ", 5}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const os::ProcessStart& start = system.processStarts[i];
    EXPECT_EQ(start.application, expected[i].application);
    EXPECT_EQ(start.commandLine, expected[i].commandLine);
    EXPECT_EQ(start.show, expected[i].show);
    EXPECT_EQ(start.currentDirectory, kRunFolder);
    EXPECT_EQ(start.environment, environment);
  }
}

// The probe answers in the temp folder it was given; that answer is read.
TEST_F(RuntimeTest, TheProbesAnswerIsReadFromItsOwnTempFolder) {
  ServeAll();
  WriteNow(kResultFile, "false\r\n");  // the user's temp folder says otherwise
  accessInstalled = true;
  CRuntime runtime(http, worker->Job());
  EXPECT_TRUE(runtime.IsAccessReportedByProbe());
  EXPECT_EQ(Count(L"OpenRead " + kAnswerFile), 1u);
  EXPECT_EQ(Count(L"OpenRead " + kResultFile), 0u);
  EXPECT_EQ(system.Content(kAnswerFile), "true\r\n");
}

// The take-over privileges are on for each security call alone, on no
// program's start, and off when the stage ends.
TEST_F(RuntimeTest, TakeOverPrivilegesAreOnlyOnAroundTheSecurityCalls) {
  ServeAll();
  // Made earlier by an installation: taken over, its DACL replaced.
  system.directories.insert(kDataFolder);
  installingFiles = {kX86};
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();
  ASSERT_EQ(system.starts.size(), 5u);
  for (const FakeSystem::Start& start : system.starts) EXPECT_FALSE(start.privileged);
  Entries around;
  for (const std::wstring& entry : system.log)
    if (entry.rfind(L"Privileges", 0) == 0 || entry.rfind(L"Protect", 0) == 0)
      around.push_back(entry);
  EXPECT_EQ(around, (Entries{L"Privileges on", L"Protect " + kDataFolder, L"Privileges off"}));
  EXPECT_EQ(system.privilegeScopes, 0);
}

// Without them an existing data folder cannot be taken over: it is left as
// it is, and the programs run from a folder made new beside it.
TEST_F(RuntimeTest, WithoutTheTakeOverPrivilegesNothingIsProtectedAndTheProgramsRunElsewhere) {
  ServeAll();
  system.directories.insert(kDataFolder);
  system.privilegesHeld = false;
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();
  EXPECT_EQ(Count(L"Protect"), 0u);
  ASSERT_FALSE(system.processStarts.empty());
  for (const os::ProcessStart& start : system.processStarts)
    EXPECT_EQ(start.currentDirectory.rfind(kDataFolder + L".1\\MoriVane-run", 0), 0u)
        << start.currentDirectory;
  EXPECT_EQ(system.security[kDataFolder + L".1"], os::FolderSecurity::AdministratorsOnly);
}

}  // namespace
}  // namespace runtime_test
