/*
 * Keeps the job's own rows and the front end's board in step by sending each change to both, and
 * logs the caption and answering button of a question.
 */
#include "installer/job/InstallJob.h"

#include "installer/log/InstallLog.h"

InstallJob::InstallJob(JobFrontEnd& frontEnd, std::function<bool()> workerStopped)
    : frontEnd_(frontEnd), workerStopped_(std::move(workerStopped)) {}

void InstallJob::SetStatus(const std::wstring& rowName, const std::wstring& status) {
  install_log::Row(rowName, status);
  rows_.Set(rowName, status);
  frontEnd_.SetRow(rowName, status);
}

void InstallJob::AddStatusRow(const std::wstring& line) {
  rows_.Add(line);
  frontEnd_.AddRow(line);
}

int InstallJob::AskUser(JobQuestion question, const std::wstring& text, const std::wstring& caption,
                        unsigned style) {
  const int answer = frontEnd_.Ask(question, text, caption, style);
  install_log::Question(caption, answer);
  return answer;
}

// The worker's stop is tested first; an empty workerStopped_ counts as no stop, since calling it
// would throw.
bool InstallJob::StopRequested() const {
  return (workerStopped_ && workerStopped_()) || frontEnd_.StopRequested();
}
