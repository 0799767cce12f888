/*
 * Answers HEAD and GET from scripted responses keyed by URL, without a network. Both go through
 * Answer, which records the request, runs the test's hook, passes the proxy and throws
 * net::HttpError unless the script holds a 2xx answer. Get then chooses between the whole body and
 * a range, announces the answer to the sink and copies the bytes in blocks, stopping early where
 * the script drops the connection. Each request starts lastStatus_ and lastRoute_ afresh.
 */
#include "tests/fakes/FakeHttpClient.h"

#include <algorithm>

size_t FakeHttpClient::CountRequests(const std::wstring& url) const {
  return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                           [&](const Request& r) { return r.url == url; }));
}

void FakeHttpClient::PassProxy() {
  if (proxyPassword.empty()) return;
  proxyAuth_.BeginRequest();
  net::AuthSchemes basic;
  basic.basic = true;
  std::optional<net::ProxyCredentials> sent;
  // Nothing counts as sent at first, so a protected proxy refuses each request at least once. One
  // wrong password followed by the right one leaves two 407 entries in the route.
  while (!sent || sent->user != proxyUser || sent->password != proxyPassword) {
    lastRoute_ += L"; 407 (Basic)";
    if (proxyAuth_.On407(proxy, basic).kind == net::ProxyAuthStep::Fail) {
      lastStatus_ = 407;
      throw net::HttpError(net::ProxyAuthFailedText(), 407);
    }
    sent = proxyAuth_.Credentials();
  }
}

FakeHttpClient::Response& FakeHttpClient::Answer(const std::wstring& method,
                                                 const std::wstring& url,
                                                 const std::optional<net::RangeAsk>& range) {
  // Recorded before anything can fail, so refused and unknown requests are counted too.
  requests.push_back({method, url, ConnectTimeout(), ReadTimeout(), range});
  // Stays 0 when refuseAll or a scripted error throws, since no HTTP status came back from the
  // server.
  lastStatus_ = 0;
  lastRoute_ = route;
  if (onRequest) onRequest(requests.back());
  PassProxy();
  if (!refuseAll.empty()) throw net::HttpError(refuseAll);
  const auto it = responses.find(url);
  if (it == responses.end()) {
    lastStatus_ = 404;
    throw net::HttpError(L"HTTP/1.1 404 Not Found", 404);
  }
  Response& response = it->second;
  if (!response.error.empty()) throw net::HttpError(response.error, 0, response.errorKind);
  lastStatus_ = response.status;
  if (response.status < 200 || response.status > 299)
    throw net::HttpError(L"HTTP/1.1 " + std::to_wstring(response.status) +
                             (response.status == 404 ? L" Not Found" : L" Error"),
                         response.status);
  return response;
}

std::optional<int64_t> FakeHttpClient::Head(const std::wstring& url) {
  const Response& response = Answer(L"HEAD", url);
  // Wins even when headLength is false.
  if (response.headAnnounces) return response.headAnnounces;
  if (!response.headLength) return std::nullopt;
  return static_cast<int64_t>(response.body.size());
}

net::BodyAnswer FakeHttpClient::Get(const std::wstring& url, net::BodySink& body,
                                    const std::optional<net::RangeAsk>& range) {
  Response& response = Answer(L"GET", url, range);
  const std::string& bytes = response.body;
  // For a 10-byte body, a range from 4 can be served, while one from 10 gets the whole body with
  // 200.
  const bool part =
      range && response.ranges && range->from < static_cast<int64_t>(bytes.size()) &&
      (range->ifRange.empty() || (!response.etag.empty() && range->ifRange == response.etag) ||
       (!response.lastModified.empty() && range->ifRange == response.lastModified));
  const size_t start = part ? static_cast<size_t>(range->from) : 0;
  const bool drops = response.failTimes != 0 && response.failAfter != std::string::npos;
  // A failTimes of 2 drops two GETs and then serves in full; a negative one is never counted down.
  if (drops && response.failTimes > 0) --response.failTimes;
  // Never before start: with start 6 and failAfter 4, end is 6 and no byte is sent. A failAfter
  // past the body drops nothing.
  const size_t end =
      drops ? std::max(start, std::min(bytes.size(), response.failAfter)) : bytes.size();

  net::BodyAnswer answer;
  answer.status = part ? 206 : 200;
  lastStatus_ = answer.status;
  // The length of what is sent, not of the whole: 10 bytes from 4 give 6, with the range "bytes
  // 4-9/10".
  if (response.getLength) answer.length = static_cast<int64_t>(bytes.size() - start);
  answer.etag = response.etag;
  answer.lastModified = response.lastModified;
  answer.date = response.date;
  if (part)
    answer.contentRange = L"bytes " + std::to_wstring(start) + L"-" +
                          std::to_wstring(bytes.size() - 1) + L"/" + std::to_wstring(bytes.size());
  if (part && !response.partRange.empty()) answer.contentRange = response.partRange;
  body.Begin(answer);
  // A 206 does not begin the progress anew; OnWork below reports positions in the whole body.
  if (OnWorkBegin && !part) OnWorkBegin(net::WorkMode::Read, answer.length.value_or(0));
  // A block of 0 bytes would keep offset from moving, and the loop would never end.
  const size_t block = std::max<size_t>(1, blockSize);
  for (size_t offset = start; offset < end; offset += block) {
    if (onBlock) onBlock(requests.back(), offset);
    const size_t stop = std::min(offset + block, end);
    // Read as the real client reads: into the sink's room, as much as fits.
    for (size_t at = offset; at < stop;) {
      // The sink may offer less than a block, which then takes several rounds. It must offer at
      // least one byte each time, or the loop does not advance.
      const std::span<uint8_t> room = body.Room();
      const size_t n = std::min(room.size(), stop - at);
      std::copy_n(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, room.data());
      body.Commit(n);
      at += n;
    }
    if (OnWork) OnWork(net::WorkMode::Read, static_cast<int64_t>(stop));
  }
  // Without an announced length a drop returns normally. With 10 announced and 4 sent, a close
  // reports exactly these two numbers.
  if (end < bytes.size() && answer.length && response.dropAsClose)
    throw net::BodyCutShort(*answer.length, static_cast<int64_t>(end - start));
  if (end < bytes.size() && answer.length)
    throw net::HttpError(L"接続が切断されました。", 0, net::FailureKind::Connection);
  return answer;
}
