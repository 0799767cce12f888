#pragma once

#include <memory>

#include "os/Folder.h"

// "MoriVane" in the machine's ProgramData: the installer's own folder, which
// no user can change (the run folder of downloaded programs and the log lie
// in it). Made when missing; one that is there already (a user may make
// folders in ProgramData) is taken over first. Held as long as the object
// lives. Throws os::Error when there is no such place or it is a link.
std::unique_ptr<os::Folder> OpenDataFolder();
