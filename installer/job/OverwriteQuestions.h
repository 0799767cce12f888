#pragma once

class TThreadAppData;

// The questions before an installed file is replaced, asked through the
// worker. Only Yes counts as consent.

// The application question.
bool ConfirmApplicationUpdate(TThreadAppData& worker);
// Both database questions; the second is asked only after Yes to the first.
bool ConfirmDatabaseOverwrite(TThreadAppData& worker);
