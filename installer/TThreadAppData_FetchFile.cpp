#include "installer/FileFetch.h"
#include "installer/StatusTexts.h"
#include "installer/TThreadAppData.h"

bool TThreadAppData::FetchFile(const std::wstring& rowName, const std::wstring& url,
                               const std::wstring& destination) {
  const std::optional<std::wstring> error = FetchInto(Http_, url, destination);
  if (!error) return true;
  SetStatus(rowName, error->empty() ? status::kFetchFailed : *error);
  return false;
}
