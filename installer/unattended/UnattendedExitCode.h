#pragma once

class InstallJob;

// The exit code of an unattended run, from how its job ended: stopped (a
// close or a shutdown), a row that did not end well or an error box that
// nobody saw (failed), a runtime installer's request for a restart, or
// success. Rows end well when done, replaced, skipped as answered, or with
// the runtime already there.
int UnattendedExitCode(const InstallJob& job, bool stopped, bool errorTold);
