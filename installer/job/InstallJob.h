#pragma once

#include <functional>
#include <string>
#include <vector>

#include "installer/job/JobFrontEnd.h"
#include "installer/job/StatusRows.h"

// What the job's stages share: the status board, whose rows the front end
// shows and the job keeps for its outcome, the questions, and whether a stop
// was asked for. Every row and answer also goes to the installation log.
class InstallJob {
 public:
  // workerStopped: the worker thread's own stop (the wizard's close).
  InstallJob(JobFrontEnd& frontEnd, std::function<bool()> workerStopped);

  void SetStatus(const std::wstring& rowName, const std::wstring& status);
  void AddStatusRow(const std::wstring& line);
  // The button that answered.
  int AskUser(JobQuestion question, const std::wstring& text, const std::wstring& caption,
              unsigned style);
  bool StopRequested() const;
  JobFrontEnd& FrontEnd() { return frontEnd_; }

  // The rows as they stand, "name=text".
  const std::vector<std::wstring>& Rows() const { return rows_.Lines(); }
  // A runtime installer asked for a restart (which the installer never makes).
  void NoteRestartRequested() { restartRequested_ = true; }
  bool RestartRequested() const { return restartRequested_; }

 private:
  JobFrontEnd& frontEnd_;
  std::function<bool()> workerStopped_;
  StatusRows rows_;
  bool restartRequested_ = false;
};
