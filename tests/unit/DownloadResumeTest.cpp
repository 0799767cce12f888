/*
 * Checks the decisions behind resuming a broken download: whether a failure merits another
 * attempt, what identifies the body already begun, and whether a later answer carries exactly the
 * rest of it. The first two of the three tables work on hand-made answers, so no connection or
 * fake client is needed. The choice of validator depends on the reading of dates, because a
 * modification date counts only when it can be compared with the date of the answer.
 */
#include <gtest/gtest.h>

#include "installer/download/DownloadResume.h"

namespace {

using resume::ContinuesAt;
using resume::HttpDateSeconds;
using resume::ValidatorOf;

// An answer with a complete body. An empty string stands for a header that was not sent.
net::BodyAnswer Answer(std::wstring etag, std::wstring lastModified, std::wstring date) {
  net::BodyAnswer answer;
  answer.status = 200;
  answer.etag = std::move(etag);
  answer.lastModified = std::move(lastModified);
  answer.date = std::move(date);
  return answer;
}

// HTTP dates count whole seconds, so a body changed again within the second of the answer would
// keep the same date. 08:49:37 against an answer at 08:49:38 is therefore accepted, and against
// 08:49:37 it is not.
TEST(DownloadResumeTest, AStrongTagElseADateASecondOlderThanTheAnswerNamesTheBody) {
  const std::wstring old = L"Sun, 06 Nov 1994 08:49:37 GMT";
  const std::wstring secondLater = L"Sun, 06 Nov 1994 08:49:38 GMT";
  struct Case {
    const char* name;
    net::BodyAnswer answer;
    // The exact text to send back as the validator, quotes included, or nothing when the body
    // cannot be identified.
    std::optional<std::wstring> validator;
  };
  const Case cases[] = {
      {"strong tag", Answer(L"\"5f1-2d0\"", old, secondLater), L"\"5f1-2d0\""},
      // A date never stands in for a tag: If-Range with a date where the
      // server named a weak tag is not allowed.
      {"weak tag, old date", Answer(L"W/\"5f1\"", old, secondLater), std::nullopt},
      {"unusable tag, old date", Answer(L"5f1", old, secondLater), std::nullopt},
      {"no tag, date a second older", Answer(L"", old, secondLater), old},
      {"no tag, date of the same second", Answer(L"", old, old), std::nullopt},
      {"no tag, modified after the answer", Answer(L"", secondLater, old), std::nullopt},
      {"no tag, no Date", Answer(L"", old, L""), std::nullopt},
      {"no tag, a date in another form",
       Answer(L"", L"Sunday, 06-Nov-94 08:49:37 GMT", L"Sun, 06 Nov 2094 08:49:37 GMT"),
       std::nullopt},
      {"tag without quotes", Answer(L"5f1-2d0", L"", L""), std::nullopt},
      {"tag that would end the header line", Answer(L"\"a\r\nX: y\"", L"", L""), std::nullopt},
      {"tag with a space", Answer(L"\"a b\"", L"", L""), std::nullopt},
      {"nothing", Answer(L"", L"", L""), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValidatorOf(c.answer), c.validator);
  }
}

TEST(DownloadResumeTest, OnlyAPartFromTheOffsetToTheEndOfTheKnownLengthIsAppended) {
  // Byte positions start at 0 and the last one is included, so 1000 bytes end at 999 and the part
  // wanted is 400-999/1000. Each other row departs from that in one respect, such as the start,
  // end, total, unit, spacing or status. A 200 is refused even with a fitting range, since it
  // stands for the whole body.
  struct Case {
    int status;
    const wchar_t* contentRange;
    bool continues;
  };
  // Asked: from 400 on, of a body of 1000 bytes.
  const Case cases[] = {
      {206, L"bytes 400-999/1000", true},   {206, L"bytes 0-999/1000", false},
      {206, L"bytes 401-999/1000", false},  {206, L"bytes 400-998/1000", false},
      {206, L"bytes 400-999/1001", false},  {206, L"bytes 400-999/*", false},
      {206, L"bytes 400-1099/1100", false}, {206, L"bytes  400-999/1000", false},
      {206, L"bytes=400-999/1000", false},  {206, L"items 400-999/1000", false},
      {206, L"bytes -400-999/1000", false}, {206, L"", false},
      {200, L"bytes 400-999/1000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << testing::PrintToString(c.contentRange));
    net::BodyAnswer answer;
    answer.status = c.status;
    answer.contentRange = c.contentRange;
    EXPECT_EQ(ContinuesAt(answer, 400, 1000), c.continues);
  }
}

TEST(DownloadResumeTest, HttpDatesAreReadInThePreferredFormOnly) {
  EXPECT_EQ(HttpDateSeconds(L"Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // Zero is a proper result, the start of the count. Unreadable text gives nullopt instead, so the
  // two cannot be confused.
  EXPECT_EQ(HttpDateSeconds(L"Thu, 01 Jan 1970 00:00:00 GMT"), 0);
  // The last second of a leap day, which catches a wrong count of the days in February.
  EXPECT_EQ(HttpDateSeconds(L"Tue, 29 Feb 2028 23:59:59 GMT"), 1835481599);
  // First the two older forms that HTTP also knows, then single departures from the preferred one:
  // zone, month, weekday, hour 24, a one-digit day, a trailing blank and no text.
  for (const wchar_t* text :
       {L"Sunday, 06-Nov-94 08:49:37 GMT", L"Sun Nov  6 08:49:37 1994",
        L"Sun, 06 Nov 1994 08:49:37 UTC", L"Sun, 06 Foo 1994 08:49:37 GMT",
        L"Xyz, 06 Nov 1994 08:49:37 GMT", L"Sun, 06 Nov 1994 24:49:37 GMT",
        L"Sun, 6 Nov 1994 08:49:37 GMT", L"Sun, 06 Nov 1994 08:49:37 GMT ", L""}) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(HttpDateSeconds(text), std::nullopt);
  }
}

TEST(DownloadResumeTest, OnlyALostConnectionIsWorthAnotherAttempt) {
  EXPECT_TRUE(resume::WorthAnotherAttempt(net::HttpError(L"", 0, net::FailureKind::Connection)));
  // A body that ends early, here presumably after 5 of 10 bytes, counts as a lost connection.
  EXPECT_TRUE(resume::WorthAnotherAttempt(net::BodyCutShort(10, 5)));
  EXPECT_FALSE(resume::WorthAnotherAttempt(net::HttpError(L"", 0, net::FailureKind::Tls)));
  // The server did answer here, so even a 503 is final for this rule, as are a TLS failure and a
  // body longer than allowed.
  EXPECT_FALSE(resume::WorthAnotherAttempt(net::HttpError(L"HTTP/1.1 503", 503)));
  EXPECT_FALSE(resume::WorthAnotherAttempt(net::BodyTooLong(10)));
}

}  // namespace
