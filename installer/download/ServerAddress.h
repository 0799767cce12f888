#pragma once

#ifndef MORIVANE_SERVER
#error "MORIVANE_SERVER (scheme and host of the download server) must be defined by the build"
#endif

// Scheme and host of the download server, fixed when the program is built.
inline constexpr const wchar_t* kServerAddress = MORIVANE_SERVER;
