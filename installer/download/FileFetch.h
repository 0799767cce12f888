#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/HttpClient.h"
#include "os/Folder.h"

// What a failed fetch leaves at the destination.
enum class IfFetchFails {
  // No file: callers that go by the file's presence alone (the runtime stage).
  RemoveDestination,
  // The file that was there before, untouched (an installed file).
  KeepDestination,
};

// Whether the user has asked to stop; looked at as each part of a body
// arrives and between a fetch's attempts.
using StopRequested = std::function<bool()>;

// The most that one download may bring, in bytes.
namespace download_cap {
inline constexpr int64_t kIcon = int64_t{1} << 20;
inline constexpr int64_t kProbe = int64_t{64} << 20;
// Access opens no file over 2 GiB, and a runtime installer is far smaller.
inline constexpr int64_t kAny = int64_t{2} << 30;
}  // namespace download_cap

// One URL into one file of a held folder, all or nothing: the body is
// written beside the file under a temporary name and moved over it only when
// it has arrived whole and reached the disk. A body that the responses do not
// say the length of cannot be told whole and is refused before its first
// byte; one that runs past the length announced is cut off there and
// refused; one announced or grown larger than the cap is refused. A body that
// breaks off after its first bytes is asked for again from there (or whole,
// when the server cannot promise that the rest belongs to the same file) a
// few times, after pauses. A stop ends the download as the next part of the
// body arrives (a silent server, at the read time-out). Returns the error's
// message text on failure (empty when the failure brought none), nothing on
// success.
std::optional<std::wstring> FetchInto(net::HttpClient& http, const std::wstring& url,
                                      os::Folder& folder, const std::wstring& name,
                                      IfFetchFails ifFails = IfFetchFails::RemoveDestination,
                                      const StopRequested& stopRequested = {},
                                      int64_t cap = download_cap::kAny);

// The same into a path, through its folder held for the fetch.
std::optional<std::wstring> FetchInto(net::HttpClient& http, const std::wstring& url,
                                      const std::wstring& destination,
                                      IfFetchFails ifFails = IfFetchFails::RemoveDestination,
                                      const StopRequested& stopRequested = {},
                                      int64_t cap = download_cap::kAny);
