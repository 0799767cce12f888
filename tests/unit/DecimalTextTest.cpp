/*
 * Compares os::DecimalText with written-out results for zero, both signs and both ends of int64_t.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "os/Text.h"

namespace {

TEST(DecimalText, WritesEveryMagnitudeAndSign) {
  // The smallest value has no positive counterpart in int64_t, so a conversion that simply negated
  // its input would overflow on the last row.
  const std::pair<int64_t, std::wstring> cases[] = {
      {0, L"0"},
      {7, L"7"},
      {10, L"10"},
      {-5, L"-5"},
      {2026, L"2026"},
      {12157, L"12157"},
      {4294967295, L"4294967295"},  // the largest DWORD error code
      {std::numeric_limits<int64_t>::max(), L"9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), L"-9223372036854775808"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(os::DecimalText(value), text) << value;
}

}  // namespace
