#include <gtest/gtest.h>

#include <vector>

#include "net/ProgressPacer.h"

namespace {

using net::ProgressPacer;
using std::chrono::milliseconds;

constexpr milliseconds kInterval{100};

struct Read {
  int64_t received;  // bytes so far after the read
  int atMs;          // since the transfer began
};

// Feeds the reads as the client does and returns the counts it reports: the
// due ones while the body arrives, then the pending one at its end.
std::vector<int64_t> Reports(const std::vector<Read>& reads) {
  const ProgressPacer::Clock::time_point start{};
  ProgressPacer pacer(start, kInterval);
  std::vector<int64_t> reported;
  for (const Read& read : reads)
    if (pacer.Due(read.received, start + milliseconds(read.atMs)))
      reported.push_back(read.received);
  const int64_t last = reads.empty() ? 0 : reads.back().received;
  if (pacer.Pending(last)) reported.push_back(last);
  return reported;
}

struct Case {
  const char* name;
  std::vector<Read> reads;
  std::vector<int64_t> reported;
};

class ProgressPacerTest : public testing::TestWithParam<Case> {};

TEST_P(ProgressPacerTest, ReportsAtMostOncePerIntervalAndAlwaysTheEnd) {
  EXPECT_EQ(Reports(GetParam().reads), GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ProgressPacerTest,
    testing::Values(
        Case{"EmptyBody", {}, {}},
        // A fast body: many reads, one report at its end.
        Case{"FastBodyReportsOnlyItsEnd", {{16384, 1}, {32768, 2}, {49152, 3}}, {49152}},
        // The interval counts from the start of the transfer, then from each report.
        Case{"ReportsWhenTheIntervalHasPassed",
             {{1000, 50}, {2000, 100}, {3000, 150}, {4000, 199}, {5000, 200}, {6000, 210}},
             {2000, 5000, 6000}},
        // A slow link: every read comes after a full interval and shows at once.
        Case{"SlowReadsEachShow", {{10, 120}, {20, 240}, {30, 360}}, {10, 20, 30}},
        // The end is not reported twice when the last read was reported already.
        Case{"LastReadReportedOnce", {{10, 20}, {20, 130}}, {20}},
        // A read that brought nothing (the count did not move) is no report.
        Case{"UnchangedCountIsNoReport", {{0, 150}, {500, 160}}, {500}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ProgressPacer, PendingBeforeAFailureShowsWhatArrivedOnlyOnce) {
  const ProgressPacer::Clock::time_point start{};
  ProgressPacer pacer(start, kInterval);
  EXPECT_FALSE(pacer.Due(70000, start + milliseconds(5)));
  // The read then stalls and fails: what arrived is reported before the error.
  EXPECT_TRUE(pacer.Pending(70000));
  EXPECT_FALSE(pacer.Pending(70000));
}

}  // namespace
