// Every operating-system call and every HTTP exchange of the file stage is
// made to fail, one position per run, and the machine is checked afterwards:
// nothing half-written at a destination, no success reported for a file that
// is not there, and the user's database never lost.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "installer/InstallerTexts.h"
#include "installer/ServerAddress.h"
#include "installer/StatusTexts.h"
#include "installer/TThreadAppData.h"
#include "os/Text.h"
#include "tests/fakes/FakeHttpClient.h"
#include "tests/fakes/FakeSystem.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/MessageBox.h"
#include "ui/headless/HeadlessPlatform.h"

namespace {

enum class Mode { Server, Media };
enum class FaultKind { None, OsFails, OsThrows, Http };

struct Scenario {
  const char* name;
  Mode mode;
  bool installedBefore;  // a second run; every question is answered Yes
};

struct Fault {
  FaultKind kind = FaultKind::None;
  size_t at = 0;
};

const std::wstring kBase = std::wstring(kServerAddress) + L"/morivane";
const std::wstring kBackupPrefix = std::wstring(paths::kBackupFolder) + L"\\MORIVANE_Database_";
// The 32-bit route with Access registered: the runtime stage touches no file.
const std::wstring kAccessKey = L"Software\\Microsoft\\Office\\16.0\\Access";

// Several blocks long and different at every offset, so that any cut shows.
std::string Body(const std::string& tag) {
  std::string body;
  for (size_t i = 0; body.size() < 10000; ++i) body += tag + "#" + std::to_string(i) + ";";
  return body;
}

std::string Narrow(const std::wstring& text) {
  return os::ToUtf8(text);
}

struct Item {
  const wchar_t* row;
  const wchar_t* destination;
  std::wstring url;
  std::wstring source;
  std::string fresh;
  std::string old;
  bool agreedToReplace;  // in a second run
};

std::vector<Item> Items() {
  return {
      {rows::kIcon, paths::kIcon, kBase + L"/_Icon/MORIVANE.ico", L"Data\\MORIVANE.ico",
       Body("icon"), "icon-old", false},
      {rows::kApplication, paths::kApplication, kBase + L"/_Application/MORIVANE_Aprication.accdb",
       L"Data\\A001\\MORIVANE_Aprication.accdb", Body("app"), "app-old", true},
      {rows::kDatabase, paths::kDatabase, kBase + L"/A001/MORIVANE_Database.accdb",
       L"Data\\A001\\MORIVANE_Database.accdb", Body("db"), "db-old", true},
  };
}

// One machine, one server and one worker run as a job on its own thread.
class FaultRun {
 public:
  FaultRun(const Scenario& scenario, Fault fault) : scenario_(scenario), fault_(fault) {
    auto platform = std::make_unique<ui::HeadlessPlatform>();
    headless_ = platform.get();
    app_ = std::make_unique<ui::TApplication>(std::move(platform));
    app_->Initialize();
    headless_->OnMessageBox = [](const ui::HeadlessPlatform::ShownBox&) { return ui::mb::IdYes; };

    system_.architecture = os::kArchitectureIntel;
    system_.registryKeys.insert(kAccessKey);
    for (const Item& item : Items()) {
      if (scenario.mode == Mode::Server)
        http_.Serve(item.url, item.fresh);
      else
        system_.AddFile(item.source, item.fresh);
    }
    if (scenario.mode == Mode::Media) {
      system_.directories.insert(L"Data");
      system_.directories.insert(L"Data\\A001");
    }
    if (scenario.installedBefore) {
      system_.directories.insert(paths::kInstallParent);
      system_.directories.insert(paths::kInstallRoot);
      for (const Item& item : Items()) system_.AddFile(item.destination, item.old);
    }

    system_.allow = [this](const std::wstring& op, const std::wstring& path) {
      const size_t index = osCalls_++;
      osOps_.push_back(op + L" " + path);
      if (index != fault_.at) return true;
      if (fault_.kind == FaultKind::OsFails) return false;
      if (fault_.kind == FaultKind::OsThrows) throw os::Error(L"injected: " + op, 5);
      return true;
    };
    http_.onRequest = [this](const FakeHttpClient::Request& r) {
      HttpEvent(r.method + L" " + r.url);
    };
    http_.onBlock = [this](const FakeHttpClient::Request& r, size_t offset) {
      HttpEvent(L"block at " + std::to_wstring(offset) + L" of " + r.url);
    };

    worker_ = std::make_unique<TThreadAppData>(http_, grid_);
    worker_->SetAccountCode(L"A001");
    worker_->SetOnTerminate([this](ui::TThread*) { ++completions_; });
  }
  ~FaultRun() {
    worker_.reset();
    app_.reset();
  }

  // A job that does not end cannot be destroyed either, so a hang ends the
  // whole test program.
  void Execute() {
    worker_->Start();
    if (headless_->ServeUntil([this] { return worker_->Finished(); }, std::chrono::seconds(60))) {
      // The thread itself ends only after it has counted as finished; the
      // next run's application must not be built while it still runs.
      worker_->WaitFor();
      return;
    }
    std::fprintf(stderr, "fault injection: the job hangs\n");
    std::fflush(stderr);
    std::abort();
  }

  size_t OsCalls() const { return osCalls_; }
  size_t HttpEvents() const { return httpEvents_; }
  const std::vector<std::wstring>& OsOps() const { return osOps_; }
  const std::vector<std::wstring>& HttpOps() const { return httpOps_; }

  // What is wrong with the machine after the run; empty when all is well.
  std::vector<std::string> Problems() {
    std::vector<std::string> problems;
    const auto report = [&](const std::string& what) { problems.push_back(what); };

    if (completions_ != 1) report("completion handler ran " + std::to_string(completions_));
    // Failed calls must be absorbed by the stages; only thrown faults may end the job.
    const bool thrown = fault_.kind == FaultKind::OsThrows;
    if (!thrown && worker_->FatalException()) report("an exception escaped the job");
    const std::vector<std::wstring>& lines = grid_.Strings();
    if (!lines.empty() && lines.size() != 4)
      report("the board has " + std::to_string(lines.size()));

    for (const Item& item : Items()) {
      const std::string name = Narrow(item.row);
      const auto file = system_.files.find(item.destination);
      const bool present = file != system_.files.end();
      const std::string content = present ? system_.Content(item.destination) : std::string();
      // A file that was installed may keep its old content; one the user did
      // not agree to replace must.
      const bool mayBeOld = scenario_.installedBefore;
      const bool mustBeOld = mayBeOld && !item.agreedToReplace;
      if (mustBeOld && content != item.old) report(name + ": a kept file was changed or removed");
      if (present && content != item.fresh && !(mayBeOld && content == item.old))
        report(name + ": partial or foreign content (" + std::to_string(content.size()) +
               " bytes)");

      const std::wstring status = ValueOf(item.row);
      if ((status == status::kDone || status == status::kUpdated) && content != item.fresh)
        report(name + ": reported " + Narrow(status) + " without the new file");
      if (status == status::kSkipped && content != item.old)
        report(name + ": reported skipped without the old file");
      if (!thrown && (status == status::kDownloading || status == status::kCopying))
        report(name + ": left at " + Narrow(status));
    }

    // The user's database: at its place or as a complete backup.
    if (scenario_.installedBefore) {
      bool kept = system_.Content(paths::kDatabase) == "db-old";
      for (const auto& [path, bytes] : system_.files) {
        if (path.rfind(kBackupPrefix, 0) != 0) continue;
        const std::string backup(bytes.begin(), bytes.end());
        if (backup != "db-old") report("a backup differs from the database: " + Narrow(path));
        kept = kept || backup == "db-old";
      }
      if (!kept) report("the user's database is lost");
    }

    // Nothing but sources, destinations and backups.
    for (const auto& [path, bytes] : system_.files) {
      bool known = path.rfind(kBackupPrefix, 0) == 0;
      for (const Item& item : Items())
        known = known || path == item.destination || path == item.source;
      if (!known) report("stray file " + Narrow(path));
    }
    return problems;
  }

  std::wstring ValueOf(const std::wstring& row) const {
    for (const std::wstring& line : grid_.Strings())
      if (ui::TValueListEditor::NameOf(line) == row) return ui::TValueListEditor::ValueOf(line);
    return L"<none>";
  }

 private:
  void HttpEvent(const std::wstring& what) {
    const size_t index = httpEvents_++;
    httpOps_.push_back(what);
    if (fault_.kind == FaultKind::Http && index == fault_.at)
      throw net::HttpError(L"injected: " + what);
  }

  Scenario scenario_;
  Fault fault_;
  FakeSystem system_;
  ScopedSystem scoped_{system_};
  FakeHttpClient http_;
  ui::TValueListEditor grid_{nullptr, L"ValueListEditor1"};
  ui::HeadlessPlatform* headless_ = nullptr;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<TThreadAppData> worker_;
  int completions_ = 0;
  // Written by the worker, read once it has finished.
  size_t osCalls_ = 0;
  size_t httpEvents_ = 0;
  std::vector<std::wstring> osOps_;
  std::vector<std::wstring> httpOps_;
};

const char* KindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::OsFails:
      return "os call fails";
    case FaultKind::OsThrows:
      return "os call throws";
    case FaultKind::Http:
      return "http fails";
    case FaultKind::None:
      break;
  }
  return "none";
}

TEST(FaultInjectionTest, EveryFailingCallLeavesWholeFilesAndTheDatabase) {
  const Scenario scenarios[] = {
      {"server, fresh machine", Mode::Server, false},
      {"server, replacing", Mode::Server, true},
      {"media, fresh machine", Mode::Media, false},
      {"media, replacing", Mode::Media, true},
  };
  size_t tried = 0;
  size_t passed = 0;
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // The clean run counts the positions and must itself be sound.
    FaultRun clean(scenario, {});
    clean.Execute();
    const std::vector<std::string> cleanProblems = clean.Problems();
    ASSERT_TRUE(cleanProblems.empty()) << cleanProblems.front();
    for (const Item& item : Items()) {
      const std::wstring row = item.row;
      const std::wstring expected = !scenario.installedBefore   ? status::kDone
                                    : row == rows::kIcon        ? status::kSkipped
                                    : row == rows::kApplication ? status::kUpdated
                                                                : status::kDone;
      EXPECT_EQ(clean.ValueOf(item.row), expected) << Narrow(item.row);
    }
    ASSERT_GT(clean.OsCalls(), 0u);
    ASSERT_EQ(clean.HttpEvents() > 0, scenario.mode == Mode::Server);

    const std::pair<FaultKind, size_t> plans[] = {{FaultKind::OsFails, clean.OsCalls()},
                                                  {FaultKind::OsThrows, clean.OsCalls()},
                                                  {FaultKind::Http, clean.HttpEvents()}};
    for (const auto& [kind, positions] : plans) {
      for (size_t at = 0; at < positions; ++at) {
        ++tried;
        FaultRun run(scenario, {kind, at});
        run.Execute();
        const std::vector<std::string> problems = run.Problems();
        if (problems.empty()) {
          ++passed;
          continue;
        }
        const std::wstring op = kind == FaultKind::Http ? clean.HttpOps()[at] : clean.OsOps()[at];
        std::string all;
        for (const std::string& p : problems) all += "\n  " + p;
        ADD_FAILURE() << KindName(kind) << " at position " << at << " (" << Narrow(op)
                      << "):" << all;
      }
    }
  }
  std::printf("fault positions: tried %zu, passed %zu\n", tried, passed);
  EXPECT_EQ(passed, tried);
}

}  // namespace
