#pragma once

namespace os {
class Folder;
}
class TInstallerForm;

// Places the application's shortcut on the all-users desktop unless a file of
// its name is there already. The application is looked for in the install
// folder that the worker holds (null: none is held, and no shortcut is
// written), so that the path the shortcut is given leads nowhere else while
// the shell looks it up. Failures are shown in message boxes; never throws.
void PlaceDesktopShortcut(TInstallerForm& form, os::Folder* installFolder);
