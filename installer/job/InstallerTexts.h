/*
 * Gives the copy, download and shortcut code one spelling of the install paths and row names.
 */
#pragma once

// Fixed names and places of the installation.
namespace paths {
inline constexpr const wchar_t* kInstallParent = L"C:\\MORIVANE_KENSETU_A";
// The file and backup paths below repeat this folder in full, so a change here must be made in
// each.
inline constexpr const wchar_t* kInstallRoot = L"C:\\MORIVANE_KENSETU_A\\KOUJI";
inline constexpr const wchar_t* kIcon = L"C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE.ico";
inline constexpr const wchar_t* kApplication =
    L"C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE_Aprication.accdb";
inline constexpr const wchar_t* kDatabase =
    L"C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE_Database.accdb";
inline constexpr const wchar_t* kBackupFolder = L"C:\\MORIVANE_KENSETU_A\\KOUJI\\Buakup";
inline constexpr const wchar_t* kLicenseFile = L"使用許諾契約書.txt";
// Relative, unlike the install paths: the media copy resolves it against the current directory.
inline constexpr const wchar_t* kMediaFolder = L"Data";
}  // namespace paths

// Status-board row names.
namespace rows {
// Keys as well as labels: CopyItem and DownloadItem compare against them, case included, to choose
// a file's overwrite rules.
inline constexpr const wchar_t* kIcon = L"Icon";
inline constexpr const wchar_t* kApplication = L"Application";
inline constexpr const wchar_t* kDatabase = L"Database";
inline constexpr const wchar_t* kRuntime = L"Runtime";
}  // namespace rows
