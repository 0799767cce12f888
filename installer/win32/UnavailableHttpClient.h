#pragma once

// TEMPORARY: stands in for the WinHTTP client until net/win32 is merged;
// main.cpp picks the real client as soon as its header exists. Every request
// fails, so the window can be built and the file stage reports the failure.
#include "net/HttpClient.h"

class UnavailableHttpClient : public net::HttpClient {
 public:
  void Head(const std::wstring&) override { Fail(); }
  void Get(const std::wstring&, net::BodySink&) override { Fail(); }

 private:
  [[noreturn]] static void Fail() { throw net::HttpError(L"HTTP client not available"); }
};
