#pragma once

// Status texts that the file stage writes into the status board's rows.
namespace status {
inline constexpr const wchar_t* kWaiting = L"待機";
inline constexpr const wchar_t* kCancelled = L"キャンセル";
inline constexpr const wchar_t* kDownloading = L"ダウンロード中";
inline constexpr const wchar_t* kCopying = L"コピー中";
inline constexpr const wchar_t* kDone = L"完了";
inline constexpr const wchar_t* kUpdated = L"上書き更新";
inline constexpr const wchar_t* kSkipped = L"既にファイルが存在している為、スキップ";
inline constexpr const wchar_t* kCopyFailed = L"コピーに失敗";
inline constexpr const wchar_t* kSourceMissing = L"コピー元のファイルが存在しません。";
// The installed database stays as it was when its backup could not be made.
inline constexpr const wchar_t* kBackupFailed = L"バックアップに失敗したため、上書きを中止";
// After the path of a folder that someone else made at an install folder's
// name: it can be neither used nor moved aside while something in it is open.
inline constexpr const wchar_t* kNotMovedAside =
    L" を移動できないため、インストールを中止しました。";
// After a path in the install folders: a link may lead anywhere its maker
// chose, so nothing is written through it, whoever owns it.
inline constexpr const wchar_t* kLinkNotWritten = L" はリンクのため、書き込みを中止しました。";
// After an installed file's path: a file with a second name (a hard link) is
// also the file of that other name, so it is neither read nor replaced.
inline constexpr const wchar_t* kSecondNameNotWritten =
    L" には別の名前（ハードリンク）があるため、書き込みを中止しました。";
// After a source's path on the media: what a link leads to is not copied.
inline constexpr const wchar_t* kLinkNotRead = L" はリンクのため、コピーを中止しました。";
// Shown when a failed fetch brings no message of its own: an empty status
// would remove the row.
inline constexpr const wchar_t* kFetchFailed = L"ダウンロードに失敗";
// A busy row's text when the job broke off on a fault of the program itself
// (out of memory, say), whose own text would mean nothing to the user.
inline constexpr const wchar_t* kUnexpectedError = L"予期しないエラーが発生しました。";
}  // namespace status
