#pragma once

#include <string>

// Whether the account code names exactly one folder inside the media's Data
// folder: no separator, no drive or stream colon, no "." or "..".
bool IsPlainFolderName(const std::wstring& name);

// "Data\<code>\<file>" on the media, or empty when the code is not a plain
// folder name, so that such a code finds no source at all.
std::wstring MediaAccountFile(const std::wstring& accountCode, const std::wstring& fileName);
