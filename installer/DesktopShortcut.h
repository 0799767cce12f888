#pragma once

class TInstallerForm;

// Places the application's shortcut on the all-users desktop unless a file of
// its name is there already. Failures are shown in message boxes; never throws.
void PlaceDesktopShortcut(TInstallerForm& form);
