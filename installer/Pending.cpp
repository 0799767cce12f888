// Temporary: stages not written yet. Each definition moves to its own file.
#include "installer/CRuntime.h"
#include "installer/TInstallerForm.h"
#include "installer/TThreadAppData.h"

void TThreadAppData::DownloadAppFiles(const std::wstring&) {}
void TThreadAppData::CopyAppFiles(const std::wstring&) {}

CRuntime::CRuntime(net::HttpClient& http, TThreadAppData& worker) : Http_(http), Worker_(worker) {}
void CRuntime::InstallFromServer() {}
void CRuntime::InstallFromMedia() {}
