#pragma once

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

// Whether the user has asked to stop; looked at between a fetch's attempts.
using StopRequested = std::function<bool()>;

// One URL into one file of a held folder, all or nothing: the body is
// written beside the file under a temporary name and moved over it only when
// it has arrived whole and reached the disk. A body that the responses do not
// say the length of cannot be told whole and is refused; one that runs past
// the length announced is cut off there and refused. A body that breaks off
// after its first bytes is asked for again from there (or whole, when the
// server cannot promise that the rest belongs to the same file) a few times,
// after pauses, unless a stop is asked for. Returns the error's message text
// on failure (empty when the failure brought none), nothing on success.
std::optional<std::wstring> FetchInto(net::HttpClient& http, const std::wstring& url,
                                      os::Folder& folder, const std::wstring& name,
                                      IfFetchFails ifFails = IfFetchFails::RemoveDestination,
                                      const StopRequested& stopRequested = {});

// The same into a path, through its folder held for the fetch.
std::optional<std::wstring> FetchInto(net::HttpClient& http, const std::wstring& url,
                                      const std::wstring& destination,
                                      IfFetchFails ifFails = IfFetchFails::RemoveDestination,
                                      const StopRequested& stopRequested = {});
