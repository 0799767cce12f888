#pragma once

#include <string>

namespace os {
class Folder;
}
class JobFrontEnd;

// The all-users desktop folder with a trailing backslash, or empty.
std::wstring CommonDesktopFolderPath();

// Places the application's shortcut on the all-users desktop unless a file of
// its name is there already. The application is looked for in the install
// folder that the worker holds (null: none is held, and no shortcut is
// written), so that the path the shortcut is given leads nowhere else while
// the shell looks it up. Failures are told through the front end; never throws.
void PlaceDesktopShortcut(JobFrontEnd& frontEnd, os::Folder* installFolder);
