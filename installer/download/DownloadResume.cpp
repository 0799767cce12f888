#include "installer/download/DownloadResume.h"

#include <array>

namespace resume {
namespace {

// Digits only, at least one, fitting in 18 of them; nothing otherwise.
std::optional<int64_t> Number(std::wstring_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + (c - L'0');
  }
  return value;
}

// A quoted entity tag without the weak prefix: only such a tag may be used
// for a range (a weak one names a body only up to equivalence).
bool IsStrongEntityTag(const std::wstring& tag) {
  if (tag.size() < 2 || tag.front() != L'"' || tag.back() != L'"') return false;
  for (size_t i = 1; i + 1 < tag.size(); ++i) {
    const wchar_t c = tag[i];
    if (c < 0x21 || c == L'"' || c > 0x7E) return false;
  }
  return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<int64_t> HttpDateSeconds(const std::wstring& text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  static constexpr std::array<std::wstring_view, 7> kDays = {L"Mon", L"Tue", L"Wed", L"Thu",
                                                             L"Fri", L"Sat", L"Sun"};
  static constexpr std::array<std::wstring_view, 12> kMonths = {L"Jan", L"Feb", L"Mar", L"Apr",
                                                                L"May", L"Jun", L"Jul", L"Aug",
                                                                L"Sep", L"Oct", L"Nov", L"Dec"};
  const std::wstring_view t(text);
  if (t.size() != 29 || t.substr(3, 2) != L", " || t[7] != L' ' || t[11] != L' ' || t[16] != L' ' ||
      t[19] != L':' || t[22] != L':' || t.substr(25) != L" GMT")
    return std::nullopt;
  bool dayName = false;
  for (const auto name : kDays) dayName = dayName || t.substr(0, 3) == name;
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (t.substr(8, 3) == kMonths[i]) month = i + 1;
  const auto day = Number(t.substr(5, 2));
  const auto year = Number(t.substr(12, 4));
  const auto hour = Number(t.substr(17, 2));
  const auto minute = Number(t.substr(20, 2));
  const auto second = Number(t.substr(23, 2));
  if (!dayName || month == 0 || !day || !year || !hour || !minute || !second) return std::nullopt;
  if (*day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  return DaysFromCivil(*year, month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::optional<std::wstring> ValidatorOf(const net::BodyAnswer& answer) {
  if (IsStrongEntityTag(answer.etag)) return answer.etag;
  // A date may not stand in for a tag the server gave, a weak one included.
  if (!answer.etag.empty()) return std::nullopt;
  const auto modified = HttpDateSeconds(answer.lastModified);
  const auto date = HttpDateSeconds(answer.date);
  if (modified && date && *modified + 1 <= *date) return answer.lastModified;
  return std::nullopt;
}

bool ContinuesAt(const net::BodyAnswer& answer, int64_t from, int64_t length) {
  if (answer.status != 206 || from < 0 || from >= length) return false;
  const std::wstring_view range(answer.contentRange);
  constexpr std::wstring_view kUnit = L"bytes ";
  if (range.substr(0, kUnit.size()) != kUnit) return false;
  const std::wstring_view rest = range.substr(kUnit.size());
  const size_t dash = rest.find(L'-');
  const size_t slash = rest.find(L'/');
  if (dash == std::wstring_view::npos || slash == std::wstring_view::npos || slash < dash)
    return false;
  const auto first = Number(rest.substr(0, dash));
  const auto last = Number(rest.substr(dash + 1, slash - dash - 1));
  const auto total = Number(rest.substr(slash + 1));
  return first == from && last == length - 1 && total == length;
}

bool WorthAnotherAttempt(const net::HttpError& failure) {
  return failure.Kind() == net::FailureKind::Connection;
}

}  // namespace resume
