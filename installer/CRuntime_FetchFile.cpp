#include "installer/CRuntime.h"
#include "installer/FileFetch.h"

bool CRuntime::FetchFile(net::HttpClient& http, const std::wstring& url,
                         const std::wstring& destination) {
  return !FetchInto(http, url, destination).has_value();
}

bool CRuntime::FetchFile(net::HttpClient& http, const std::wstring& url, os::Folder& folder,
                         const std::wstring& name) {
  return !FetchInto(http, url, folder, name).has_value();
}
