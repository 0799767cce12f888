#include "installer/CRuntime.h"
#include "installer/FileFetch.h"
#include "installer/TThreadAppData.h"

bool CRuntime::FetchFile(net::HttpClient& http, const std::wstring& url,
                         const std::wstring& destination) {
  return !FetchInto(http, url, destination, IfFetchFails::RemoveDestination, [this] {
            return Worker_.GetTerminated();
          }).has_value();
}

bool CRuntime::FetchFile(net::HttpClient& http, const std::wstring& url, os::Folder& folder,
                         const std::wstring& name) {
  return !FetchInto(http, url, folder, name, IfFetchFails::RemoveDestination, [this] {
            return Worker_.GetTerminated();
          }).has_value();
}
