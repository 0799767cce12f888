// Runs file fetches and plain GETs through the real WinHTTP client and prints
// one JSON line per request and per step.
//
//   tool_fetch [--read-timeout-override MS] [--any-tls-version] STEP...
//   STEP: fetch URL DEST | replace URL DEST | get URL
//
// fetch leaves no file at DEST when it fails (the runtime stage's fetch),
// replace keeps the file that was there (the file stage's).
// The override replaces any read time-out that the fetch sets, so that a
// stalled download fails in seconds; the lines still show the time-outs that
// the fetch set (the client model's), and the ones WinHTTP reports.
// --any-tls-version leaves the TLS versions to the system, to show that a
// server the installer refuses is reachable otherwise.
#include <exception>
#include <string>
#include <vector>

#include "installer/download/FileFetch.h"
#include "net/win32/WinHttpClient.h"
#include "os/win32/Win32System.h"
#include "tests/e2e/tools/ToolMain.h"
// After windows.h.
#include <fcntl.h>
#include <io.h>

namespace {

using tool::Json;
using tool::Print;

// The WinHTTP client, reading back the time-outs that WinHTTP holds for each
// request just before it is sent.
class ObservedClient : public net::WinHttpClient {
 public:
  using WinHttpClient::WinHttpClient;

  struct Timeouts {
    int resolve = 0;
    int connect = 0;
    int send = 0;
    int receive = 0;
    int receiveResponse = 0;
  };
  Timeouts applied;

 private:
  static int Option(HINTERNET request, DWORD option) {
    DWORD value = 0;
    DWORD size = sizeof value;
    return ::WinHttpQueryOption(request, option, &value, &size) ? static_cast<int>(value) : -1;
  }
  void RequestReady(HINTERNET request) override {
    applied.resolve = Option(request, WINHTTP_OPTION_RESOLVE_TIMEOUT);
    applied.connect = Option(request, WINHTTP_OPTION_CONNECT_TIMEOUT);
    applied.send = Option(request, WINHTTP_OPTION_SEND_TIMEOUT);
    applied.receive = Option(request, WINHTTP_OPTION_RECEIVE_TIMEOUT);
    applied.receiveResponse = Option(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT);
  }
};

// Passes every request to the WinHTTP client with the time-outs set on this
// one, and reports what each request ran under.
class RecordingClient : public net::HttpClient {
 public:
  RecordingClient(const net::TlsHandler& tls, int readTimeoutOverride)
      : inner_(tls), readTimeoutOverride_(readTimeoutOverride) {
    inner_.OnWorkBegin = [this](net::WorkMode mode, int64_t expected) {
      workBegin_ = expected;
      if (OnWorkBegin) OnWorkBegin(mode, expected);
    };
    inner_.OnWork = [this](net::WorkMode mode, int64_t received) {
      ++workEvents_;
      workLast_ = received;
      if (OnWork) OnWork(mode, received);
    };
  }

  std::optional<int64_t> Head(const std::wstring& url) override {
    std::optional<int64_t> length;
    Run(L"HEAD", url, [&] { length = inner_.Head(url); });
    return length;
  }
  net::BodyAnswer Get(const std::wstring& url, net::BodySink& body,
                      const std::optional<net::RangeAsk>& range) override {
    net::BodyAnswer answer;
    Run(L"GET", url, [&] { answer = inner_.Get(url, body, range); });
    return answer;
  }

 private:
  template <typename Call>
  void Run(const std::wstring& method, const std::wstring& url, Call call) {
    const int connect = connectTimeout_;
    const int read = readTimeout_;
    inner_.SetConnectTimeout(connect);
    inner_.SetReadTimeout(readTimeoutOverride_ > 0 && read > 0 ? readTimeoutOverride_ : read);
    workBegin_ = -1;
    inner_.applied = {};
    workEvents_ = 0;
    workLast_ = -1;
    std::wstring error;
    int status = 0;
    // Passed on as it came: the fetch decides by the failure's kind whether
    // to ask again.
    std::exception_ptr failure;
    try {
      call();
    } catch (const net::HttpError& e) {
      error = e.Message();
      status = e.Status();
      failure = std::current_exception();
    } catch (const base::Exception& e) {
      error = e.Message();
      failure = std::current_exception();
    }
    const bool ok = !failure;
    const ObservedClient::Timeouts applied = inner_.applied;
    Print("{\"request\":" + Json(method) + ",\"url\":" + Json(url) +
          ",\"ok\":" + (ok ? "true" : "false") + ",\"status\":" + std::to_string(status) +
          ",\"error\":" + Json(error) + ",\"connect_timeout\":" + std::to_string(connect) +
          ",\"winhttp_resolve\":" + std::to_string(applied.resolve) + ",\"read_timeout\":" +
          std::to_string(read) + ",\"winhttp_connect\":" + std::to_string(applied.connect) +
          ",\"winhttp_send\":" + std::to_string(applied.send) +
          ",\"winhttp_receive\":" + std::to_string(applied.receive) +
          ",\"winhttp_receive_response\":" + std::to_string(applied.receiveResponse) +
          ",\"work_begin\":" + std::to_string(workBegin_) + ",\"work_events\":" +
          std::to_string(workEvents_) + ",\"work_last\":" + std::to_string(workLast_) + "}");
    if (failure) std::rethrow_exception(failure);
  }

  ObservedClient inner_;
  int readTimeoutOverride_;
  int64_t workBegin_ = -1;
  int workEvents_ = 0;
  int64_t workLast_ = -1;
};

class CountingSink : public net::BodySink {
 public:
  std::span<uint8_t> Room() override { return buffer_; }
  void Commit(size_t size) override { bytes += size; }
  size_t bytes = 0;

 private:
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(64 * 1024);
};

int Usage() {
  Print(
      "{\"usage\":\"tool_fetch [--read-timeout-override MS] [--any-tls-version] (fetch URL DEST | "
      "replace URL DEST | get URL)...\"}");
  return 2;
}

int Run(const std::vector<std::wstring>& args) {
  size_t i = 0;
  int readTimeoutOverride = 0;
  net::TlsHandler tls;
  for (;;) {
    if (i + 1 < args.size() && args[i] == L"--read-timeout-override") {
      readTimeoutOverride = std::stoi(args[i + 1]);
      i += 2;
    } else if (i < args.size() && args[i] == L"--any-tls-version") {
      tls.Tls12Only = false;
      ++i;
    } else {
      break;
    }
  }
  if (i >= args.size()) return Usage();

  os::Win32System system;
  os::SetSystem(&system);
  RecordingClient client(tls, readTimeoutOverride);
  while (i < args.size()) {
    if ((args[i] == L"fetch" || args[i] == L"replace") && i + 2 < args.size()) {
      const bool replace = args[i] == L"replace";
      const std::optional<std::wstring> error =
          FetchInto(client, args[i + 1], args[i + 2],
                    replace ? IfFetchFails::KeepDestination : IfFetchFails::RemoveDestination);
      Print(std::string("{\"step\":\"") + (replace ? "replace" : "fetch") + "\",\"result\":" +
            (error ? "false" : "true") + ",\"error\":" + Json(error.value_or(L"")) + "}");
      i += 3;
    } else if (args[i] == L"get" && i + 1 < args.size()) {
      CountingSink sink;
      std::wstring error;
      try {
        client.Get(args[i + 1], sink, std::nullopt);
      } catch (const base::Exception& e) {
        error = e.Message();
      }
      Print(std::string("{\"step\":\"get\",\"result\":") + (error.empty() ? "true" : "false") +
            ",\"error\":" + Json(error) + ",\"bytes\":" + std::to_string(sink.bytes) + "}");
      i += 2;
    } else {
      return Usage();
    }
  }
  os::SetSystem(nullptr);
  return 0;
}

}  // namespace

int tool::Main() {
  _setmode(_fileno(stdout), _O_BINARY);
  return tool::RunReportingFatal(Run);
}
