#include "installer/FileFetch.h"
#include "installer/StatusTexts.h"
#include "installer/TThreadAppData.h"

bool TThreadAppData::FetchFile(const std::wstring& rowName, const std::wstring& url,
                               const std::wstring& destination) {
  // The installed file stays as it was when its replacement fails.
  const std::optional<std::wstring> error =
      FetchInto(Http_, url, destination, IfFetchFails::KeepDestination);
  if (!error) return true;
  SetStatus(rowName, error->empty() ? status::kFetchFailed : *error);
  return false;
}
