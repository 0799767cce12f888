#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/HttpClient.h"

// When and how a download whose body broke off is asked for again.
namespace resume {

// Attempts after a file's first request, and the pause before each: a link
// that dropped often comes back within seconds, and a server in trouble gets
// time to recover.
inline constexpr int kFurtherAttempts = 3;
inline constexpr uint32_t kPauseMilliseconds[kFurtherAttempts] = {1000, 2000, 4000};

// What a GET that continues a body sends along to be sure that the rest
// belongs to the same body: the strong entity tag of the 200 answer being
// continued; else, when the answer names no entity tag at all, its
// Last-Modified, when that lies at least a second before the answer's Date (a
// date within the same second may name two versions of a file); nothing
// when neither qualifies, and the body is then asked for whole again.
std::optional<std::wstring> ValidatorOf(const net::BodyAnswer& answer);

// Whether an answer to a GET for the body from `from` on is exactly that
// part of the body of `length` bytes: a 206 whose Content-Range is
// "bytes from-(length-1)/length".
bool ContinuesAt(const net::BodyAnswer& answer, int64_t from, int64_t length);

// Whether another attempt could succeed after this failure: the connection
// broke or could not be made, or the server stopped answering. A status, a
// refused secure channel or a body that does not fit is final.
bool WorthAnotherAttempt(const net::HttpError& failure);

// Seconds since 1970-01-01 UTC of an HTTP date in its preferred form
// ("Sun, 06 Nov 1994 08:49:37 GMT"); nothing for any other text.
std::optional<int64_t> HttpDateSeconds(const std::wstring& text);

}  // namespace resume
