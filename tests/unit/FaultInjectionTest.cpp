// Every operating-system call and every HTTP exchange of the file stage is
// made to fail, one position per run, and the machine is checked afterwards:
// at every final name the old file or the whole new one, never a missing or
// partial one; no success reported for a file that is not there; nothing
// thrown out of the job unseen. The power is also cut before every call of a
// clean run: what the disk then holds must pass the same check, and the next
// run must end with whole files and no temporary left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "installer/download/ServerAddress.h"
#include "installer/folders/InstallFolders.h"
#include "installer/job/InstallerTexts.h"
#include "installer/job/StatusTexts.h"
#include "installer/job/TThreadAppData.h"
#include "installer/wizard/WizardFrontEnd.h"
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
  // The media's files and the installed ones are read-only, as copies from a
  // CD made by an older installer are.
  bool readOnly = false;
};

struct Fault {
  FaultKind kind = FaultKind::None;
  size_t at = 0;
};

// What the disk holds.
struct Machine {
  std::map<std::wstring, std::vector<uint8_t>> files;
  std::set<std::wstring> directories;
  std::set<std::wstring> readOnly;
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

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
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

bool IsTemporary(const std::wstring& path) {
  for (const std::wstring& temporary : InstallTemporaries())
    if (path == temporary) return true;
  return false;
}

// The rules that hold at every moment, power cut or not: each final name
// holds the old file or the whole new one (a fresh machine: the new one or
// none), a file the user kept is unchanged, every backup is whole, and
// nothing lies around but the installer's own temporaries.
std::vector<std::string> DiskProblems(const Machine& m, bool installedBefore) {
  std::vector<std::string> problems;
  const auto content = [&](const std::wstring& path) -> std::optional<std::string> {
    const auto it = m.files.find(path);
    if (it == m.files.end()) return std::nullopt;
    return Text(it->second);
  };
  for (const Item& item : Items()) {
    const std::string name = Narrow(item.row);
    const std::optional<std::string> now = content(item.destination);
    if (installedBefore && !now) {
      problems.push_back(name + ": the installed file is missing");
    } else if (now && *now != item.fresh && !(installedBefore && *now == item.old)) {
      problems.push_back(name + ": partial or foreign content (" + std::to_string(now->size()) +
                         " bytes)");
    }
    if (installedBefore && !item.agreedToReplace && now != item.old)
      problems.push_back(name + ": a kept file was changed");
    if (now == item.fresh && m.readOnly.count(item.destination))
      problems.push_back(name + ": installed read-only");
  }
  for (const auto& [path, bytes] : m.files) {
    if (path.rfind(kBackupPrefix, 0) == 0) {
      if (Text(bytes) != "db-old") problems.push_back("a partial backup: " + Narrow(path));
      if (m.readOnly.count(path)) problems.push_back("a read-only backup: " + Narrow(path));
      continue;
    }
    bool known = IsTemporary(path);
    for (const Item& item : Items())
      known = known || path == item.destination || path == item.source;
    if (!known) problems.push_back("stray file " + Narrow(path));
  }
  return problems;
}

bool HasTemporaries(const Machine& m) {
  for (const auto& [path, bytes] : m.files)
    if (IsTemporary(path)) return true;
  return false;
}

// One machine, one server and one worker run as a job on its own thread.
class FaultRun {
 public:
  // `from`: the disk to start on instead of the scenario's.
  FaultRun(const Scenario& scenario, Fault fault, const Machine* from = nullptr,
           bool snapshots = false)
      : scenario_(scenario), fault_(fault), snapshots_(snapshots) {
    auto platform = std::make_unique<ui::HeadlessPlatform>();
    headless_ = platform.get();
    app_ = std::make_unique<ui::TApplication>(std::move(platform));
    app_->Initialize();
    headless_->OnMessageBox = [](const ui::HeadlessPlatform::ShownBox&) { return ui::mb::IdYes; };

    system_.architecture = os::kArchitectureIntel;
    system_.registryKeys.insert(kAccessKey);
    for (const Item& item : Items())
      if (scenario.mode == Mode::Server) http_.Serve(item.url, item.fresh);
    if (from) {
      // A later run: its backup gets a name of its own.
      system_.now.minute += 1;
      system_.files = from->files;
      system_.directories = from->directories;
      system_.readOnlyFiles = from->readOnly;
    } else {
      SetUpDisk();
    }

    system_.allow = [this](const std::wstring& op, const std::wstring& path) {
      Snapshot();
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

    worker_ = std::make_unique<TThreadAppData>(http_, frontEnd_);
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
  // The disk as a power cut before each call would have left it.
  const std::vector<Machine>& PowerCuts() const { return powerCuts_; }

  Machine Disk() const { return {system_.files, system_.directories, system_.readOnlyFiles}; }

  // What is wrong with the machine and the board after the run; empty when
  // all is well.
  std::vector<std::string> Problems() {
    std::vector<std::string> problems = DiskProblems(Disk(), scenario_.installedBefore);
    for (const std::string& p : JobProblems()) problems.push_back(p);
    for (const Item& item : Items()) {
      if (ValueOf(item.row) == status::kSkipped && system_.Content(item.destination) != item.old)
        problems.push_back(Narrow(item.row) + ": reported skipped without the old file");
      // A failed replacement leaves the installed file as it was, read-only or not.
      if (scenario_.readOnly && scenario_.installedBefore &&
          system_.Content(item.destination) == item.old &&
          !system_.readOnlyFiles.count(item.destination))
        problems.push_back(Narrow(item.row) + ": the old file lost its read-only attribute");
    }
    return problems;
  }

  // The job's own account of itself: it ended once and visibly, and each row
  // tells the truth about its file.
  std::vector<std::string> JobProblems() {
    std::vector<std::string> problems;
    const auto report = [&](const std::string& what) { problems.push_back(what); };

    if (completions_ != 1) report("completion handler ran " + std::to_string(completions_));
    if (worker_->FatalException()) report("an exception ended the job unseen");
    const std::vector<std::wstring>& lines = grid_.Strings();
    if (!lines.empty() && lines.size() != 4)
      report("the board has " + std::to_string(lines.size()));

    for (const Item& item : Items()) {
      const std::string name = Narrow(item.row);
      const std::string content = system_.Content(item.destination);
      const std::wstring status = ValueOf(item.row);
      if ((status == status::kDone || status == status::kUpdated) && content != item.fresh)
        report(name + ": reported " + Narrow(status) + " without the new file");
      if (status == status::kDownloading || status == status::kCopying)
        report(name + ": left at " + Narrow(status));
    }
    return problems;
  }

  std::wstring ValueOf(const std::wstring& row) const {
    for (const std::wstring& line : grid_.Strings())
      if (ui::TValueListEditor::NameOf(line) == row) return ui::TValueListEditor::ValueOf(line);
    return L"<none>";
  }

 private:
  void SetUpDisk() {
    if (scenario_.mode == Mode::Media) {
      system_.directories.insert(L"Data");
      system_.directories.insert(L"Data\\A001");
      for (const Item& item : Items()) {
        system_.AddFile(item.source, item.fresh);
        if (scenario_.readOnly) system_.readOnlyFiles.insert(item.source);
      }
    }
    if (scenario_.installedBefore) {
      system_.directories.insert(paths::kInstallParent);
      system_.directories.insert(paths::kInstallRoot);
      for (const Item& item : Items()) {
        system_.AddFile(item.destination, item.old);
        if (scenario_.readOnly) system_.readOnlyFiles.insert(item.destination);
      }
    }
  }

  // What survives a power cut now: what was written and not yet flushed may
  // have reached the disk only in part.
  void Snapshot() {
    if (!snapshots_) return;
    Machine m = Disk();
    for (const std::wstring& path : system_.unflushed) {
      auto it = m.files.find(path);
      if (it != m.files.end()) it->second.resize(it->second.size() / 2);
    }
    powerCuts_.push_back(std::move(m));
  }

  void HttpEvent(const std::wstring& what) {
    Snapshot();
    const size_t index = httpEvents_++;
    httpOps_.push_back(what);
    if (fault_.kind == FaultKind::Http && index == fault_.at)
      throw net::HttpError(L"injected: " + what);
  }

  Scenario scenario_;
  Fault fault_;
  bool snapshots_;
  FakeSystem system_;
  ScopedSystem scoped_{system_};
  FakeHttpClient http_;
  ui::TValueListEditor grid_{nullptr, L"ValueListEditor1"};
  WizardFrontEnd frontEnd_{grid_};
  ui::HeadlessPlatform* headless_ = nullptr;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<TThreadAppData> worker_;
  int completions_ = 0;
  // Written by the worker, read once it has finished.
  size_t osCalls_ = 0;
  size_t httpEvents_ = 0;
  std::vector<std::wstring> osOps_;
  std::vector<std::wstring> httpOps_;
  std::vector<Machine> powerCuts_;
};

// The run after an interrupted one, answering Yes to everything: whole new
// files where it replaces, the icon kept where there was one, and not one
// temporary left.
std::vector<std::string> NextRunProblems(const Scenario& scenario, const Machine& start) {
  FaultRun next(scenario, {}, &start);
  next.Execute();
  std::vector<std::string> problems = next.JobProblems();
  const Machine end = next.Disk();
  if (HasTemporaries(end)) problems.push_back("the next run left a temporary behind");
  for (const Item& item : Items()) {
    const auto before = start.files.find(item.destination);
    const auto after = end.files.find(item.destination);
    const bool keepsIcon = item.row == std::wstring(rows::kIcon) && before != start.files.end();
    const std::string expected = keepsIcon ? Text(before->second) : item.fresh;
    if (after == end.files.end() || Text(after->second) != expected)
      problems.push_back(Narrow(item.row) + ": not whole after the next run");
  }
  return problems;
}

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

std::string Joined(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& p : problems) all += "\n  " + p;
  return all;
}

const Scenario kScenarios[] = {
    {"server, fresh machine", Mode::Server, false},
    {"server, replacing", Mode::Server, true},
    {"server, replacing read-only files", Mode::Server, true, true},
    {"media, fresh machine", Mode::Media, false},
    {"media, replacing", Mode::Media, true},
    {"media from CD, replacing read-only files", Mode::Media, true, true},
};

TEST(FaultInjectionTest, EveryFailingCallLeavesTheOldOrTheWholeNewFile) {
  size_t tried = 0;
  size_t passed = 0;
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    // The clean run counts the positions and must itself be sound.
    FaultRun clean(scenario, {});
    clean.Execute();
    const std::vector<std::string> cleanProblems = clean.Problems();
    ASSERT_TRUE(cleanProblems.empty()) << Joined(cleanProblems);
    EXPECT_FALSE(HasTemporaries(clean.Disk()));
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
        std::vector<std::string> problems = run.Problems();
        // A temporary that could not be deleted is the next run's to remove.
        if (problems.empty() && HasTemporaries(run.Disk())) {
          for (const std::string& p : NextRunProblems(scenario, run.Disk()))
            problems.push_back("next run: " + p);
        }
        if (problems.empty()) {
          ++passed;
          continue;
        }
        const std::wstring op = kind == FaultKind::Http ? clean.HttpOps()[at] : clean.OsOps()[at];
        ADD_FAILURE() << KindName(kind) << " at position " << at << " (" << Narrow(op)
                      << "):" << Joined(problems);
      }
    }
  }
  std::printf("fault positions: tried %zu, passed %zu\n", tried, passed);
  EXPECT_EQ(passed, tried);
}

TEST(FaultInjectionTest, APowerCutAtAnyMomentLeavesTheOldOrTheWholeNewFile) {
  size_t tried = 0;
  size_t passed = 0;
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    FaultRun clean(scenario, {}, nullptr, true);
    clean.Execute();
    ASSERT_EQ(clean.PowerCuts().size(), clean.OsCalls() + clean.HttpEvents());
    for (size_t at = 0; at < clean.PowerCuts().size(); ++at) {
      ++tried;
      const Machine& cut = clean.PowerCuts()[at];
      std::vector<std::string> problems = DiskProblems(cut, scenario.installedBefore);
      for (const std::string& p : NextRunProblems(scenario, cut))
        problems.push_back("next run: " + p);
      if (problems.empty()) {
        ++passed;
        continue;
      }
      ADD_FAILURE() << "power cut at moment " << at << ":" << Joined(problems);
    }
  }
  std::printf("power cuts: tried %zu, passed %zu\n", tried, passed);
  EXPECT_EQ(passed, tried);
}

}  // namespace
