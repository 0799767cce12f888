/*
 * Downloads one file for the runtime stage, to a path or into a held folder, and reduces the
 * outcome to true or false.
 */
#include "installer/download/FileFetch.h"
#include "installer/folders/SafeReplace.h"
#include "installer/job/InstallJob.h"
#include "installer/runtime/CRuntime.h"
#include "installer/runtime/CRuntimeTexts.h"

namespace {

// The match is exact and case-sensitive: the probe's name gets its own cap, every other name kAny.
int64_t CapOf(const std::wstring& name) {
  return name == runtime_texts::kProbeTool ? download_cap::kProbe : download_cap::kAny;
}

}  // namespace

bool CRuntime::FetchFile(net::HttpClient& http, const std::wstring& url,
                         const std::wstring& destination) {
  // FetchInto returns a value when the fetch failed, hence the negation.
  return !FetchInto(
              http, url, destination, IfFetchFails::RemoveDestination,
              [this] { return Job_.StopRequested(); }, CapOf(NameOf(destination)))
              .has_value();
}

bool CRuntime::FetchFile(net::HttpClient& http, const std::wstring& url, os::Folder& folder,
                         const std::wstring& name) {
  return !FetchInto(
              http, url, folder, name, IfFetchFails::RemoveDestination,
              [this] { return Job_.StopRequested(); }, CapOf(name))
              .has_value();
}
