#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os/Folder.h"

// "MoriVane" in the machine's ProgramData: the installer's own folder, which
// no user can change (the run folder of downloaded programs and the log lie
// in it), held as long as the object lives. Made, or taken over, or made
// anew after what stood there was moved aside, as the install folders are
// (MakeOrTakeFolder). A link planted at the name is removed as a link; where
// the system cannot remove it without touching what it leads to, the folder
// is "MoriVane.1" (or the next free name) beside it. What was done is added
// to `steps` as log lines. Throws os::Error when there is no such place.
std::unique_ptr<os::Folder> OpenDataFolder(std::vector<std::wstring>& steps);
