#pragma once

// commctrl.h needs the Windows headers before it.
#include "os/win32/Windows.h"
// (keep the order)
#include <commctrl.h>
