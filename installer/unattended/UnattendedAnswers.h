#pragma once

#include <string>

#include "installer/job/JobFrontEnd.h"
#include "installer/unattended/CommandLine.h"

// The answer of a run that nobody watches: Yes where the command line said
// so, otherwise the question's default button, as a person pressing Enter
// would give it. Logged with what decided it.
int UnattendedAnswer(const InstallOptions& options, JobQuestion question, unsigned style);

// A box that nobody would see, written to the installation log instead.
void LogUnshownBox(const std::wstring& caption, const std::wstring& text);
