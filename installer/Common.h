#pragma once

#include <string>

// The user's temporary folder with a trailing backslash; empty when the
// system cannot name it.
std::wstring GetTempFolder();
