/*
 * Turns the answers to the overwrite questions into a yes or no that the copy and download code
 * acts on.
 */
#include "installer/job/OverwriteQuestions.h"

#include "installer/job/InstallJob.h"
#include "ui/MessageBox.h"

namespace {

// DefButton2 makes No the default, so pressing Enter unread keeps the installed file.
constexpr unsigned kStyle = ui::mb::YesNo | ui::mb::IconExclamation | ui::mb::DefButton2;
// Shared by both database questions; as AskUser logs only caption and answer, their log entries
// are told apart by order.
const wchar_t* const kDatabaseCaption = L"MORIVane Database 上書き確認";

bool Ask(InstallJob& job, JobQuestion question, const wchar_t* text, const wchar_t* caption) {
  return job.AskUser(question, text, caption, kStyle) == ui::mb::IdYes;
}

}  // namespace

bool ConfirmApplicationUpdate(InstallJob& job) {
  return Ask(job, JobQuestion::ApplicationUpdate,
             L"MORIVane Applicationが既に存在しています。\n"
             L"プログラムの更新をしますか？\n\n",
             L"MORIVane Application 上書き確認");
}

bool ConfirmDatabaseOverwrite(InstallJob& job) {
  // Yes followed by No gives false as well, so the caller marks the row skipped before making a
  // backup.
  return Ask(job, JobQuestion::DatabaseOverwrite,
             L"MORIVane Databaseが既に存在しています。\n"
             L"サーバーのデータで上書きしますか？\n\n"
             L"デモ版から製品版へアップデートする場合は上書きしてください。\n"
             L"上書きした場合は入力したデータは全て失われます。\n",
             kDatabaseCaption) &&
         Ask(job, JobQuestion::DatabaseOverwriteConfirmed,
             L"本当に上書きしても宜しいですか？\n\n"
             L"※バックアップファイルを作成して上書きを実行します。",
             kDatabaseCaption);
}
