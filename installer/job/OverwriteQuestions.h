#pragma once

class InstallJob;

// The questions before an installed file is replaced, asked through the
// job's front end. Only Yes counts as consent.

// The application question.
bool ConfirmApplicationUpdate(InstallJob& job);
// Both database questions; the second is asked only after Yes to the first.
bool ConfirmDatabaseOverwrite(InstallJob& job);
