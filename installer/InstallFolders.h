#pragma once

#include <string>
#include <vector>

// The temporaries that the file stage writes its files through: one for each
// installed file and one for the database backup.
std::vector<std::wstring> InstallTemporaries();

// Removes what an interrupted run left of them, so that only the installed
// files and the backup folder remain in the install folder.
void RemoveInstallTemporaries();
