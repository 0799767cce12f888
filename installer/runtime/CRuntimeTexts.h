#pragma once

// The texts and names of the Access runtime stage.
namespace runtime_texts {
inline constexpr const wchar_t* kProbeTool = L"AccessProbe.exe";
// The probe tool's folder in the temp folder, and the files it holds.
inline constexpr const wchar_t* kAnswerFolder = L"MoriVane";
inline constexpr const wchar_t* kProbeResultFile = L"AccessProbe.txt";
inline constexpr const wchar_t* kBitnessFile = L"OfficeBitness.txt";
inline constexpr const wchar_t* kRuntimeFolderPath = L"/morivane/_Runtime/";
inline constexpr const wchar_t* kInstallerParameters = L" /quiet";

inline constexpr const wchar_t* kPreparingDownload = L"ダウンロード準備中";
inline constexpr const wchar_t* kPreparing = L"準備中";
inline constexpr const wchar_t* kDownloading = L"ダウンロード中...";
inline constexpr const wchar_t* kInstalling = L"インストール中";
inline constexpr const wchar_t* kRetryDownloading = L"失敗の為、リトライ　ダウンロード中...";
inline constexpr const wchar_t* kRetryInstalling = L"失敗の為、リトライ　インストール中...";
inline constexpr const wchar_t* kDone = L"完了";
inline constexpr const wchar_t* kNotInstalledServer = L"インストールされませんでした。";
inline constexpr const wchar_t* kNotInstalledMedia = L"インストールされませんでした";
inline constexpr const wchar_t* kAlreadyInstalled = L"既にインストールされている。";
inline constexpr const wchar_t* kProbeFailed = L"Accessのインストール情報の取得に失敗";
inline constexpr const wchar_t* kDownloadFailed = L" ダウンロード失敗";
// After the file name of a program from the media that did not verify.
inline constexpr const wchar_t* kNotVerified = L" の署名を確認できないため、実行しませんでした。";
}  // namespace runtime_texts
