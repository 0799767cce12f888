#pragma once

#include <string>
#include <vector>

namespace ui {
class TApplication;
}

// The program's entry steps: its command line read, then the wizard or an
// unattended installation. Returns the exit code.
int InstallerMain(ui::TApplication& app, const std::vector<std::wstring>& arguments = {});
