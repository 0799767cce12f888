#pragma once

#include <string>

// Whether the account code names exactly one folder inside the media's Data
// folder: no separator, no drive or stream colon, and not a name of dots and
// spaces alone ("." or ".." once the system has trimmed it). Dots inside a
// name ("a..b") are an ordinary name.
bool IsPlainFolderName(const std::wstring& name);

// "Data\<code>\<file>" on the media, or empty when the code is not a plain
// folder name, so that such a code finds no source at all.
std::wstring MediaAccountFile(const std::wstring& accountCode, const std::wstring& fileName);
