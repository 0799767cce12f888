#pragma once

#include <string>
#include <vector>

#include "os/Folder.h"

// The temporaries that the file stage writes its files through, as paths:
// one for each installed file and one for the database backup.
std::vector<std::wstring> InstallTemporaries();

// Removes what an interrupted run left of them in the install folder and its
// backup folder, so that only the installed files and the backups remain.
void RemoveInstallTemporaries(os::Folder& installFolder);

// The fixed name of the backup's temporary, in the backup folder.
std::wstring BackupTemporary();
