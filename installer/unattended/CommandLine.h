#pragma once

#include <optional>
#include <string>
#include <vector>

// How the installer was asked to run: the wizard when nothing is given, or
// unattended for a script or a distribution tool.
enum class InstallMode { Wizard, Quiet, Passive };

struct InstallOptions {
  InstallMode mode = InstallMode::Wizard;
  std::wstring accountCode;
  bool acceptLicense = false;
  // The answers Yes where a person would be asked; without them every
  // question takes its default button, No.
  bool replaceApplication = false;
  bool replaceDatabase = false;
  // Where a copy of the installation log goes at the end; empty for none.
  std::wstring logCopy;
};

struct ParsedCommandLine {
  // Empty when the command line is not valid.
  std::optional<InstallOptions> options;
  // The argument at fault, or the required switch that is missing.
  std::wstring badArgument;
  // "/quiet" was among the arguments: a fault is then reported by the exit
  // code alone, never in a box.
  bool quiet = false;
};

// The arguments after the program's name, as CommandLineToArgvW splits them.
ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments);

// The box's text for a command line that is not valid.
std::wstring CommandLineErrorText(const std::wstring& badArgument);
