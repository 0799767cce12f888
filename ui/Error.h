#pragma once

#include <exception>
#include <string>

#include "base/Exception.h"

namespace ui {

using Exception = base::Exception;

// The text that the standard error box shows for whatever was thrown.
std::wstring MessageOf(std::exception_ptr error);

}  // namespace ui
