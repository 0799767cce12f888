#pragma once

#include <optional>
#include <string>

namespace install_log {

// A copy of what this run has logged so far, written to the file that the
// caller of an unattended run named (/log), besides the log in ProgramData.
//
// The installer runs elevated and the path is the caller's choice, so the
// copy never goes where a link leads: the folders are opened from the
// path's root one by one, none followed when it is a link, and the file is
// written through the last one's handle. A target that is a link, a folder,
// a file with a second name or a read-only file is refused; a plain file is
// replaced all or nothing (a temporary beside it, renamed over it). A
// relative path is taken against the current directory; the folder must
// exist. A refusal or failure becomes a line of the log and changes nothing
// else. Returns that line's text; nothing when the copy was written.
std::optional<std::wstring> CopyTo(const std::wstring& path);

}  // namespace install_log
