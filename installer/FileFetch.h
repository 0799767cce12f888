#pragma once

#include <optional>
#include <string>

#include "net/HttpClient.h"

// One URL into one file, all or nothing: on failure no file is left at the
// destination (unless another program holds it open). Returns the error's
// message text on failure, nothing on success.
std::optional<std::wstring> FetchInto(net::HttpClient& http, const std::wstring& url,
                                      const std::wstring& destination);
