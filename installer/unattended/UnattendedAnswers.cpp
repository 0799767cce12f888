/*
 * Decides what an unwatched run answers and logs what it could not show. A Yes from the command
 * line wins; otherwise the box style gives the answer.
 */
#include "installer/unattended/UnattendedAnswers.h"

#include "installer/log/InstallLog.h"
#include "ui/MessageBox.h"

namespace {

// These masks cut the button set and the default button out of a message box style, leaving icon
// and other flags aside.
constexpr unsigned kButtons = 0xF;
constexpr unsigned kDefaultButton = 0xF00;

int DefaultButton(unsigned style) {
  // YesNo with DefButton2 gives IdNo, and YesNo without it IdYes. Any other button set counts as a
  // plain OK.
  if ((style & kButtons) != ui::mb::YesNo) return ui::mb::IdOk;
  return (style & kDefaultButton) == ui::mb::DefButton2 ? ui::mb::IdNo : ui::mb::IdYes;
}

bool SaidYes(const InstallOptions& options, JobQuestion question) {
  switch (question) {
    case JobQuestion::ApplicationUpdate:
      return options.replaceApplication;
    case JobQuestion::DatabaseOverwrite:
    case JobQuestion::DatabaseOverwriteConfirmed:
      return options.replaceDatabase;
  }
  return false;
}

}  // namespace

int UnattendedAnswer(const InstallOptions& options, JobQuestion question, unsigned style) {
  const bool yes = SaidYes(options, question);
  install_log::Step(yes ? L"answered on the command line: Yes"
                        : L"nobody to ask: the default button answers");
  return yes ? ui::mb::IdYes : DefaultButton(style);
}

void LogUnshownBox(const std::wstring& caption, const std::wstring& text) {
  install_log::Step(L"not shown (unattended): " + caption + L": " + install_log::OneLine(text));
}
