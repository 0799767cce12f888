#include "tests/fakes/FakeHttpClient.h"

#include <algorithm>

namespace {
const FakeHttpClient::Response kNotFound{404, "not found", L"", std::string::npos};
}

size_t FakeHttpClient::CountRequests(const std::wstring& url) const {
  return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                           [&](const Request& r) { return r.url == url; }));
}

const FakeHttpClient::Response& FakeHttpClient::Answer(const std::wstring& method,
                                                       const std::wstring& url) {
  requests.push_back({method, url, ConnectTimeout(), ReadTimeout()});
  lastStatus_ = 0;
  if (onRequest) onRequest(requests.back());
  if (!refuseAll.empty()) throw net::HttpError(refuseAll);
  const auto it = responses.find(url);
  const Response& response = it == responses.end() ? kNotFound : it->second;
  if (!response.error.empty()) throw net::HttpError(response.error);
  lastStatus_ = response.status;
  if (response.status < 200 || response.status > 299)
    throw net::HttpError(L"HTTP/1.1 " + std::to_wstring(response.status) +
                             (response.status == 404 ? L" Not Found" : L" Error"),
                         response.status);
  return response;
}

std::optional<int64_t> FakeHttpClient::Head(const std::wstring& url) {
  const Response& response = Answer(L"HEAD", url);
  if (!response.headLength) return std::nullopt;
  return static_cast<int64_t>(response.body.size());
}

std::optional<int64_t> FakeHttpClient::Get(const std::wstring& url, net::BodySink& body) {
  const Response& response = Answer(L"GET", url);
  const std::string& bytes = response.body;
  const size_t sent = std::min(bytes.size(), response.failAfter);
  const std::optional<int64_t> length =
      response.getLength ? std::optional<int64_t>(bytes.size()) : std::nullopt;
  if (OnWorkBegin) OnWorkBegin(net::WorkMode::Read, length.value_or(0));
  const size_t block = std::max<size_t>(1, blockSize);
  for (size_t offset = 0; offset < sent; offset += block) {
    if (onBlock) onBlock(requests.back(), offset);
    const size_t end = std::min(offset + block, sent);
    // Read as the real client reads: into the sink's room, as much as fits.
    for (size_t at = offset; at < end;) {
      const std::span<uint8_t> room = body.Room();
      const size_t n = std::min(room.size(), end - at);
      std::copy_n(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, room.data());
      body.Commit(n);
      at += n;
    }
    if (OnWork) OnWork(net::WorkMode::Read, static_cast<int64_t>(end));
  }
  if (sent < bytes.size() && length) throw net::HttpError(L"接続が切断されました。");
  return length;
}
