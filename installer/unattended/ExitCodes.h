#pragma once

// The installer's exit codes, msiexec's, which distribution tools read.
namespace exit_code {
inline constexpr int kSuccess = 0;
// ERROR_ACCESS_DENIED: not run as an administrator.
inline constexpr int kNotAdministrator = 5;
inline constexpr int kStopped = 1602;
inline constexpr int kFailed = 1603;
inline constexpr int kAlreadyRunning = 1618;
inline constexpr int kBadCommandLine = 1639;
// A runtime installer asked for a restart, which the installer never makes.
inline constexpr int kRestartNeeded = 3010;
}  // namespace exit_code
