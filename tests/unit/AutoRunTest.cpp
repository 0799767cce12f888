/*
 * Runs the launcher's form and its entry function on a headless UI platform, with shell calls
 * answered by a fake system that starts nothing. The fixture's shell hook keeps each start request
 * and returns a process whose wait is recorded too, so the tests can compare what was started,
 * with which owner window, and whether the launcher waited before it closed. The launcher finds
 * its services through a global registration that the fixture sets for its lifetime.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autorun/LauncherSystem.h"
#include "autorun/TAutoRunForm.h"
#include "tests/fakes/FakeSystem.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/headless/HeadlessPlatform.h"

namespace {

// Ends at once: Wait passes its time-out to the callback before it returns Ended, so the callback
// sees the application as it is while the launcher still waits.
class RecordingProcess : public os::Process {
 public:
  explicit RecordingProcess(std::function<void(uint32_t)> onWait) : onWait_(std::move(onWait)) {}
  WaitResult Wait(uint32_t milliseconds) override {
    onWait_(milliseconds);
    return WaitResult::Ended;
  }

 private:
  std::function<void(uint32_t)> onWait_;
};

// The launcher's services, answered by the fake system (its log, its failures).
class LauncherOnFakeSystem : public autorun::LauncherSystem {
 public:
  // Registers itself as the launcher's system and takes the registration back on destruction, so
  // only one such object can be in effect at a time.
  explicit LauncherOnFakeSystem(FakeSystem& system) : system_(system) { autorun::SetSystem(this); }
  ~LauncherOnFakeSystem() override { autorun::SetSystem(nullptr); }
  std::wstring FullPath(const std::wstring& path) override { return system_.FullPath(path); }
  os::ShellStartResult ShellExecute(const os::ShellStart& start) override {
    return system_.ShellExecute(start);
  }
  int VirtualScreenWidth() override { return system_.VirtualScreenWidth(); }
  bool HideAsToolWindow(void* window) override { return system_.HideAsToolWindow(window); }

 private:
  FakeSystem& system_;
};

// A native window handle as a realisation would report it.
class HandlePeer : public ui::Peer {
 public:
  void Changed(ui::Property) override {}
  void* NativeHandle() const override { return reinterpret_cast<void*>(uintptr_t{0x5a5a0}); }
};

class AutoRunTest : public ::testing::Test {
 protected:
  AutoRunTest() {
    auto platform = std::make_unique<ui::HeadlessPlatform>();
    headless = platform.get();
    app = std::make_unique<ui::TApplication>(std::move(platform));
    // The hook reads succeeded and instApp when the call comes, so a test may set them up to the
    // moment it activates the form.
    system.onShellExecute = [this](const os::ShellStart& start) {
      starts.push_back(start);
      os::ShellStartResult result;
      result.succeeded = succeeded;
      result.instApp = instApp;
      // A process is returned even for a failed start. A launcher that waited without checking the
      // result would then leave an entry in waits.
      result.process = std::make_unique<RecordingProcess>([this](uint32_t milliseconds) {
        waits.push_back(milliseconds);
        terminatedWhileWaiting = app->Terminated();
        system.log.push_back(L"Wait");
      });
      return result;
    };
  }

  FakeSystem system;
  LauncherOnFakeSystem launcher{system};
  // Owned by app, so it must not be used once a test has replaced app.
  ui::HeadlessPlatform* headless;
  std::unique_ptr<ui::TApplication> app;

  bool succeeded = true;
  intptr_t instApp = 42;
  std::vector<os::ShellStart> starts;
  std::vector<uint32_t> waits;
  std::optional<bool> terminatedWhileWaiting;
};

TEST_F(AutoRunTest, WindowLiesJustRightOfTheVirtualScreen) {
  system.virtualScreenWidth = 2944;
  app->Initialize();
  TAutoRunForm* form = app->CreateForm<TAutoRunForm>();
  EXPECT_EQ(form->Position, ui::FormPosition::Designed);
  EXPECT_EQ(form->WindowLeft, 2944);
  EXPECT_EQ(form->WindowTop, 0);
  EXPECT_EQ(form->Caption(), L"MORIVaneインストール");
  EXPECT_EQ(form->Border, ui::BorderStyle::SizeToolWin);
}

TEST_F(AutoRunTest, ActivationStartsTheInstallerElevatedOwnedByTheWindow) {
  app->Initialize();
  TAutoRunForm* form = app->CreateForm<TAutoRunForm>();
  // Gives the form a known handle that is not null, so that comparing the owner window below
  // proves something.
  form->SetPeer(std::make_unique<HandlePeer>());
  form->Activate();

  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].verb, L"runas");
  EXPECT_EQ(starts[0].file, L"C:\\Setup\\MoriVaneInstaller.exe");
  EXPECT_EQ(starts[0].parameters, L"");
  EXPECT_EQ(starts[0].show, 1);  // SW_SHOWNORMAL
  EXPECT_EQ(starts[0].ownerWindow, form->Handle());
  EXPECT_NE(starts[0].ownerWindow, nullptr);
  // Waits for the installer without a time-out, and only then closes.
  EXPECT_EQ(waits, std::vector<uint32_t>{UINT32_MAX});
  EXPECT_EQ(terminatedWhileWaiting, false);
  EXPECT_TRUE(app->Terminated());
}

struct StartCase {
  bool succeeded;
  intptr_t instApp;
  bool waited;
};

// ShellExecute reports success by an instance value above 32, hence the pair 33 and 32. The case
// of a failed call with 42 shows that the value alone is not enough to wait.
class AutoRunStart : public AutoRunTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(AutoRunStart, WaitsOnlyForAStartedInstallerAndEndsEitherWay) {
  succeeded = GetParam().succeeded;
  instApp = GetParam().instApp;
  EXPECT_EQ(AutoRunMain(*app), 0);
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_EQ(waits.size(), GetParam().waited ? 1u : 0u);
  EXPECT_TRUE(app->Terminated());
  EXPECT_TRUE(headless->Boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(ShellResults, AutoRunStart,
                         ::testing::Values(StartCase{true, 33, true}, StartCase{true, 32, false},
                                           StartCase{false, 2, false},
                                           StartCase{false, 42, false}));

TEST_F(AutoRunTest, EntryHidesTheAppWindowBeforeTheFormAndRunsOnce) {
  EXPECT_EQ(AutoRunMain(*app), 0);
  EXPECT_TRUE(app->MainFormOnTaskBar);
  // Comparing the whole log also proves that activation started the installer once: a second start
  // would add a line.
  EXPECT_EQ(system.log, (std::vector<std::wstring>{
                            L"HideAsToolWindow null",
                            L"ShellExecute runas|C:\\Setup\\MoriVaneInstaller.exe|", L"Wait"}));
  EXPECT_EQ(app->MainForm(), nullptr);
  EXPECT_EQ(AutoRunForm, nullptr);
}

// The shell searches App Paths and PATH for a bare name that the current
// directory lacks: only the full path there can never start another program.
TEST_F(AutoRunTest, TheInstallerIsStartedByItsFullPathInTheCurrentDirectoryOnly) {
  const struct {
    std::wstring currentDirectory;
    bool pathFormed;
    std::vector<std::wstring> started;
  } cases[] = {
      {L"D:\\メディア 1", true, {L"D:\\メディア 1\\MoriVaneInstaller.exe"}},
      {L"C:\\Setup", false, {}},
  };
  for (const auto& c : cases) {
    starts.clear();
    waits.clear();
    system.currentDirectory = c.currentDirectory;
    // Makes only the FullPath operation fail, and only in the case without a path. Nothing may
    // then be started or waited for, yet the launcher must still end.
    system.allow = [&](const std::wstring& op, const std::wstring&) {
      return op != L"FullPath" || c.pathFormed;
    };
    // The earlier application has terminated, so each case needs a new one. The reset destroys the
    // old one first; assignment alone would have both alive for a moment.
    app.reset();
    app = std::make_unique<ui::TApplication>(std::make_unique<ui::HeadlessPlatform>());
    EXPECT_EQ(AutoRunMain(*app), 0);
    std::vector<std::wstring> started;
    for (const os::ShellStart& start : starts) started.push_back(start.file);
    EXPECT_EQ(started, c.started) << c.currentDirectory;
    EXPECT_EQ(waits.size(), started.size());
    EXPECT_TRUE(app->Terminated());
  }
}

TEST_F(AutoRunTest, AnErrorWhileStartingShowsTheStandardErrorBox) {
  // Takes away the fixture's registration, so the launcher's first use of a service raises the
  // error whose text the box must show.
  autorun::SetSystem(nullptr);
  EXPECT_EQ(AutoRunMain(*app), 0);
  ASSERT_EQ(headless->Boxes.size(), 1u);
  EXPECT_EQ(headless->Boxes[0].text, L"no operating-system services installed");
  EXPECT_EQ(headless->Boxes[0].flags, ui::mb::Ok | ui::mb::IconStop);
  EXPECT_TRUE(starts.empty());
}

}  // namespace
