// The installer's download path as the wizard runs it, timed: a worker thread
// fetches one URL into one file through the real WinHTTP client, and every
// progress event of the client goes to the UI thread through the hand-off,
// which sets a progress bar in a window, as the wizard's handlers do.
//
//   tool_bench_fetch [--no-progress] [--warm-up URL] URL DEST
//   tool_bench_fetch --handoffs[-bar] COUNT
//
// Prints one JSON line: bytes written, seconds of the fetch (HEAD, GET and the
// file writes) and the process's CPU time over them, the hand-offs made and
// the time the worker spent in them, and the process's working set before
// the fetch and its peak after it. --no-progress leaves the
// client's progress events unwired, to tell the hand-offs' share from the
// rest. --warm-up fetches a first URL untimed, as the installer fetches the
// small icon before the large files, so that the TLS stack is loaded before the
// working set is taken. --handoffs makes COUNT empty hand-offs from the worker
// instead (--handoffs-bar: each setting the bar), to time one round trip
// through the UI thread's message loop.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "installer/download/FileFetch.h"
#include "net/win32/WinHttpClient.h"
#include "os/win32/Win32System.h"
#include "tests/e2e/tools/ToolMain.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/Thread.h"
#include "ui/win32/Win32Platform.h"
// After windows.h.
#include <psapi.h>

namespace {

using tool::CpuSeconds;
using tool::Json;
using tool::Print;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

struct Memory {
  long long workingSet = -1;
  long long peakWorkingSet = -1;
};

Memory MemoryNow() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  Memory memory;
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
    memory.workingSet = static_cast<long long>(counters.WorkingSetSize);
    memory.peakWorkingSet = static_cast<long long>(counters.PeakWorkingSetSize);
  }
  return memory;
}

// The wizard's page 3 reduced to what a download touches: a progress bar.
class BenchForm : public ui::TForm {
 public:
  explicit BenchForm(ui::TApplication* owner) : ui::TForm(owner, L"BenchForm") {
    SetCaption(L"tool_bench_fetch");
    SetClientSize(762, 100);
    ProgressBar1 = std::make_unique<ui::TProgressBar>(this, L"ProgressBar1");
    ProgressBar1->SetBounds(28, 40, 695, 17);
  }
  std::unique_ptr<ui::TProgressBar> ProgressBar1;
};

// Runs one job on its thread and times it, after an untimed warm-up.
class BenchWorker : public ui::TThread {
 public:
  explicit BenchWorker(std::function<void()> job, std::function<void()> warmUp = {})
      : job_(std::move(job)), warmUp_(std::move(warmUp)) {}
  ~BenchWorker() override { StopAndWait(); }

  Clock::duration elapsed{};
  double cpuSeconds = 0;
  Memory before;
  Memory after;

 protected:
  void Execute() override {
    if (warmUp_) warmUp_();
    before = MemoryNow();
    const double cpu = CpuSeconds();
    const Clock::time_point start = Clock::now();
    job_();
    elapsed = Clock::now() - start;
    cpuSeconds = CpuSeconds() - cpu;
    after = MemoryNow();
  }

 private:
  std::function<void()> job_;
  std::function<void()> warmUp_;
};

// As TInstallerForm's progress handlers: the value goes to the UI thread, and
// the client's thread waits until the bar shows it.
struct ProgressHandOffs {
  long long count = 0;
  Clock::duration spent{};

  void Apply(const std::function<void()>& change) {
    const Clock::time_point start = Clock::now();
    ui::TThread::Synchronize(nullptr, change);
    spent += Clock::now() - start;
    ++count;
  }
};

long long FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Runs the job on a worker while the UI thread runs its message loop; the
// loop ends when the worker has finished.
void RunOnWorker(ui::TApplication& app, BenchWorker& worker) {
  worker.OnTerminate = [&app](ui::TThread*) { app.Terminate(); };
  worker.Start();
  app.Run();
  worker.WaitFor();
}

int RunHandOffs(long long count, bool bar) {
  ui::TApplication app(std::make_unique<ui::Win32Platform>());
  app.Initialize();
  BenchForm* form = app.CreateForm<BenchForm>();
  BenchWorker worker([form, count, bar] {
    for (long long i = 0; i < count; ++i)
      ui::TThread::Synchronize(nullptr, [form, i, bar] {
        if (bar) form->ProgressBar1->SetPosition(static_cast<int>(i % 100));
      });
  });
  RunOnWorker(app, worker);
  app.DestroyMainForm();
  Print("{\"handoffs\":" + std::to_string(count) +
        ",\"seconds\":" + std::to_string(Seconds(worker.elapsed)) + "}");
  return 0;
}

int RunFetch(const std::wstring& url, const std::wstring& destination, bool progress,
             const std::wstring& warmUpUrl) {
  os::Win32System system;
  os::SetSystem(&system);
  ui::TApplication app(std::make_unique<ui::Win32Platform>());
  app.Initialize();
  BenchForm* form = app.CreateForm<BenchForm>();

  net::TlsHandler tls;
  net::WinHttpClient http(tls);
  ProgressHandOffs handOffs;
  long long events = 0;
  if (progress) {
    http.OnWorkBegin = [&](net::WorkMode, int64_t expected) {
      const auto max = static_cast<int32_t>(expected / 1000);
      handOffs.Apply([form, max] { form->ProgressBar1->SetMax(max); });
    };
    http.OnWork = [&](net::WorkMode, int64_t received) {
      ++events;
      const auto position = static_cast<int32_t>(received / 1000);
      handOffs.Apply([form, position] { form->ProgressBar1->SetPosition(position); });
    };
  }

  std::optional<std::wstring> error;
  const auto warmUp = [&] {
    if (const auto failed = FetchInto(http, warmUpUrl, destination))
      throw base::Exception(L"warm-up fetch: " + *failed);
    handOffs = {};
    events = 0;
  };
  BenchWorker worker([&] { error = FetchInto(http, url, destination); },
                     warmUpUrl.empty() ? std::function<void()>() : warmUp);
  RunOnWorker(app, worker);
  if (worker.FatalException()) std::rethrow_exception(worker.FatalException());

  const int position = form->ProgressBar1->Position();
  const int max = form->ProgressBar1->Max();
  app.DestroyMainForm();
  os::SetSystem(nullptr);
  Print(std::string("{\"result\":") + (error ? "false" : "true") + ",\"error\":" +
        Json(error.value_or(L"")) + ",\"bytes\":" + std::to_string(FileSize(destination)) +
        ",\"seconds\":" + std::to_string(Seconds(worker.elapsed)) + ",\"cpu_seconds\":" +
        std::to_string(worker.cpuSeconds) + ",\"work_events\":" + std::to_string(events) +
        ",\"handoffs\":" + std::to_string(handOffs.count) +
        ",\"handoff_seconds\":" + std::to_string(Seconds(handOffs.spent)) +
        ",\"bar_position\":" + std::to_string(position) + ",\"bar_max\":" + std::to_string(max) +
        ",\"working_set_before\":" + std::to_string(worker.before.workingSet) +
        ",\"peak_before\":" + std::to_string(worker.before.peakWorkingSet) +
        ",\"working_set_after\":" + std::to_string(worker.after.workingSet) +
        ",\"peak_after\":" + std::to_string(worker.after.peakWorkingSet) + "}");
  return error ? 1 : 0;
}

int Usage() {
  Print(
      "{\"usage\":\"tool_bench_fetch [--no-progress] [--warm-up URL] URL DEST | --handoffs[-bar] "
      "COUNT\"}");
  return 2;
}

int Run(const std::vector<std::wstring>& args) {
  if (args.size() == 2 && args[0] == L"--handoffs") return RunHandOffs(std::stoll(args[1]), false);
  if (args.size() == 2 && args[0] == L"--handoffs-bar")
    return RunHandOffs(std::stoll(args[1]), true);
  size_t i = 0;
  bool progress = true;
  std::wstring warmUp;
  for (;;) {
    if (i < args.size() && args[i] == L"--no-progress") {
      progress = false;
      ++i;
    } else if (i + 1 < args.size() && args[i] == L"--warm-up") {
      warmUp = args[i + 1];
      i += 2;
    } else {
      break;
    }
  }
  if (args.size() - i != 2) return Usage();
  return RunFetch(args[i], args[i + 1], progress, warmUp);
}

}  // namespace

int tool::Main() {
  return tool::RunReportingFatal(Run);
}
