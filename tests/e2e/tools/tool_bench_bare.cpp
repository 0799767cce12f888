// The reference for the download benchmark: the plainest WinHTTP read loop
// over the same TLS 1.2 connection, no progress, no file, the body discarded.
//
//   tool_bench_bare [--proxy HOST:PORT] [--write FILE] URL
//
// --write puts the body into the file, in 1 MiB writes, and flushes it to the
// disk at the end, as the installer's fetch does: the loop's cost with the
// file written just as durably and without anything else. --proxy goes
// through that proxy's CONNECT tunnel instead of directly.
//
// Prints one JSON line: bytes read, the seconds from opening the session to
// the end of the body and the process's CPU time over them.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "os/win32/UniqueHandle.h"
#include "tests/e2e/tools/ToolMain.h"
// After windows.h.
#include <winhttp.h>

namespace {

using tool::CpuSeconds;

// Fetches one URL over WinHTTP synchronously and times it, from opening the session to the end of
// the body or, with a destination, to the closed file. Session, connection and request are held by
// owners that close them in reverse order on each return path. The body is read in blocks of at
// most 64 KiB, which are either dropped or gathered into larger writes. Each failure ends the run
// with a single JSON line and exit code 1.
class Handle {
 public:
  explicit Handle(HINTERNET handle) : handle_(handle) {}
  ~Handle() {
    if (handle_) ::WinHttpCloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// Call it straight after the failed call, before another system call can replace the last error.
// In a return statement it runs before the handles' destructors, so closing them cannot disturb
// the code either.
int Fail(const char* what) {
  std::printf("{\"fatal\":\"%s failed: %lu\"}\n", what, ::GetLastError());
  return 1;
}

// An empty destination discards the body and an empty proxy connects directly. Returns the exit
// code.
int Run(const std::wstring& url, const std::wstring& destination, const std::wstring& proxy) {
  constexpr DWORD kBlockSize = 64 * 1024;
  constexpr size_t kWriteSize = 1024 * 1024;
  // Both clocks start before the session is opened, so the connection and the TLS handshake count
  // too.
  const double cpu = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  Handle session(proxy.empty() ? ::WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
                               : ::WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                               proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Fail("WinHttpOpen");
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  if (!::WinHttpSetOption(session.Get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                          sizeof protocols))
    return Fail("WinHttpSetOption");

  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks WinHttpCrackUrl for a pointer into url instead of a
  // copy. Those pieces are not null-terminated, hence the strings built below from pointer and
  // length.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return Fail("WinHttpCrackUrl");
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);

  Handle connection(::WinHttpConnect(session.Get(), host.c_str(), parts.nPort, 0));
  if (!connection) return Fail("WinHttpConnect");
  // TLS is asked for whatever scheme the URL has, so the URL must name an HTTPS server.
  Handle request(::WinHttpOpenRequest(connection.Get(), L"GET", path.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      WINHTTP_FLAG_SECURE));
  if (!request) return Fail("WinHttpOpenRequest");
  if (!::WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return Fail("WinHttpSendRequest");
  if (!::WinHttpReceiveResponse(request.Get(), nullptr)) return Fail("WinHttpReceiveResponse");
  DWORD status = 0;
  DWORD size = sizeof status;
  // With the number flag the status arrives as a DWORD, not as text, so size is that of status.
  if (!::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return Fail("WinHttpQueryHeaders");
  // Anything but 200 ends the run, so that an error page is never timed as the download.
  if (status != 200) {
    std::printf("{\"fatal\":\"status %lu\"}\n", status);
    return 1;
  }

  // Stays invalid without a destination; file.Valid() is what later tells writing from discarding.
  os::win32::UniqueHandle file;
  if (!destination.empty()) {
    file.Reset(::CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return Fail("CreateFileW");
  }
  std::vector<char> pending;
  pending.reserve(kWriteSize);
  // Writes out what has gathered. Nothing pending counts as success, as with an empty body, and a
  // short write counts as failure. The buffer is emptied even on failure, so callers must give up
  // then.
  const auto flush = [&] {
    DWORD written = 0;
    const bool ok =
        pending.empty() || (::WriteFile(file.Get(), pending.data(),
                                        static_cast<DWORD>(pending.size()), &written, nullptr) &&
                            written == pending.size());
    pending.clear();
    return ok;
  };
  std::vector<char> buffer(kBlockSize);
  long long bytes = 0;
  long long reads = 0;
  for (;;) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request.Get(), &available))
      return Fail("WinHttpQueryDataAvailable");
    // Zero bytes available marks the end of the body.
    if (available == 0) break;
    DWORD read = 0;
    // Capped at the buffer's size, since more may be available than it holds; the rest comes in
    // the next rounds.
    if (!::WinHttpReadData(request.Get(), buffer.data(),
                           available < kBlockSize ? available : kBlockSize, &read))
      return Fail("WinHttpReadData");
    if (read == 0) break;
    bytes += read;
    if (file.Valid()) {
      // Flushes before the block that would overflow, so pending never outgrows its reserved 1
      // MiB. Sixteen full blocks of 65536 bytes make exactly 1048576 and stay pending; the
      // seventeenth writes them out first.
      if (pending.size() + read > kWriteSize && !flush()) return Fail("WriteFile");
      pending.insert(pending.end(), buffer.data(), buffer.data() + read);
    }
    ++reads;
  }
  if (file.Valid()) {
    // The last part, up to 1 MiB, is still in pending. It must be written before FlushFileBuffers,
    // which can only push out what the file has received.
    if (!flush()) return Fail("WriteFile");
    if (!::FlushFileBuffers(file.Get())) return Fail("FlushFileBuffers");
    // Released and closed by hand so that a failing close is reported; the owner then has nothing
    // left to close.
    if (!::CloseHandle(file.Release())) return Fail("CloseHandle");
  }
  // Taken after the file is closed, so with a destination the disk flush is part of the figure.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("{\"bytes\":%lld,\"seconds\":%.6f,\"cpu_seconds\":%.6f,\"reads\":%lld}\n", bytes,
              seconds, CpuSeconds() - cpu, reads);
  return 0;
}

}  // namespace

int tool::Main() {
  return tool::RunReportingFatal([](const std::vector<std::wstring>& args) {
    std::wstring proxy;
    std::wstring destination;
    size_t next = 0;
    // Three arguments must remain: the option, its value and at least the URL. With only "--proxy
    // HOST:PORT" there are two, so neither is consumed and the usage line follows.
    if (args.size() >= next + 3 && args[next] == L"--proxy") {
      proxy = args[next + 1];
      next += 2;
    }
    // Looked for after --proxy only, so the order is fixed: --write first leaves --proxy among the
    // rest, and the count below no longer fits.
    if (args.size() >= next + 3 && args[next] == L"--write") {
      destination = args[next + 1];
      next += 2;
    }
    // Exactly one argument may be left, the URL. Otherwise the usage line is printed and the exit
    // code is 2, apart from the 1 of a failed run.
    if (args.size() == next + 1) return Run(args[next], destination, proxy);
    std::printf("{\"usage\":\"tool_bench_bare [--proxy HOST:PORT] [--write FILE] URL\"}\n");
    return 2;
  });
}
