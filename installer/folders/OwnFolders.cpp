/*
 * Gives the installer a held folder at a given name, whatever stands there before.
 * MakeOrTakeFolder inspects the name and then creates the folder, takes over one whose owner
 * IsTrustedOwner accepts, or renames the obstacle and goes round again to create. Log lines are
 * collected in the caller's `steps`, which keeps those added before a throw.
 */
#include "installer/folders/OwnFolders.h"

#include <optional>

#include "installer/log/InstallLog.h"
#include "os/System.h"
#include "os/Text.h"

namespace {

constexpr const wchar_t* kAdministrators = L"S-1-5-32-544";
constexpr const wchar_t* kSystem = L"S-1-5-18";
constexpr const wchar_t* kTrustedInstaller =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr uint32_t kAlreadyExists = 183;  // ERROR_ALREADY_EXISTS

std::wstring Digits(int value, size_t count) {
  std::wstring text = os::DecimalText(value);
  // Pads only, never cuts: 7 with a count of 2 gives "07".
  if (text.size() < count) text.insert(0, count - text.size(), L'0');
  return text;
}

// "<name>.<yyyymmddhhmmss>.old", in local time.
std::wstring AsideName(const std::wstring& name) {
  // The clock is read once, so all parts of the stamp belong to the same moment.
  const os::LocalTime t = os::Sys().Now();
  return name + L"." + Digits(t.year, 4) + Digits(t.month, 2) + Digits(t.day, 2) +
         Digits(t.hour, 2) + Digits(t.minute, 2) + Digits(t.second, 2) + L".old";
}

std::wstring PathIn(const os::Folder& parent, const std::wstring& name) {
  std::wstring path = parent.Path();
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path + name;
}

}  // namespace

bool IsTrustedOwner(const std::wstring& sid) {
  // An owner that could not be told must be refused first: an empty SID would match an empty entry
  // between two commas in the setting.
  if (sid.empty()) return false;
  if (sid == kAdministrators || sid == kSystem || sid == kTrustedInstaller) return true;
  const std::wstring setting = kTrustedOwnersSetting;
  for (size_t start = 0; start < setting.size();) {
    size_t end = setting.find(L',', start);
    if (end == std::wstring::npos) end = setting.size();
    // Compares a whole entry, exactly: a SID that is only the beginning of an entry does not
    // match, and spaces around commas are not skipped.
    if (setting.compare(start, end - start, sid) == 0) return true;
    start = end + 1;
  }
  return false;
}

OwnFolder MakeOrTakeFolder(os::Folder& parent, const std::wstring& name,
                           os::FolderSecurity security, std::vector<std::wstring>& steps) {
  const std::wstring path = PathIn(parent, name);
  OwnFolder result;
  // A name taken again right after it was found free, or moved aside, is
  // looked at once more.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::optional<os::EntryInfo> entry = parent.Inspect(name);
    if (!entry) {
      try {
        result.folder = parent.CreateFolder(name, security);
        steps.push_back(L"folder " + path + L": created");
        return result;
      } catch (const os::Error& error) {
        // Someone made the name between the look and the creation. The next pass inspects what is
        // there now instead of trusting it.
        if (error.Code() != kAlreadyExists) throw;
        continue;
      }
    }
    if (entry->link)
      throw os::Error(os::Sys().SystemMessage(os::kErrorLinkRefused), os::kErrorLinkRefused);
    std::wstring what = L"a file";
    if (entry->directory) {
      std::unique_ptr<os::Folder> folder = parent.OpenFolder(name, false);
      const std::wstring owner = folder->Owner();
      if (IsTrustedOwner(owner)) {
        // Done on the folder already held, the same one whose owner was just checked and which is
        // then returned.
        os::TakeOver(*folder, security);
        steps.push_back(L"folder " + path + L": taken over" +
                        (owner == kAdministrators ? L"" : L" (owner " + owner + L")"));
        result.folder = std::move(folder);
        return result;
      }
      // Let go: a held folder cannot be moved.
      what = L"owner " + (owner.empty() ? std::wstring(L"unknown") : owner);
    }
    const std::wstring aside = AsideName(name);
    try {
      // Reached for a file or a folder of an untrusted owner. On success the loop goes on, and the
      // next pass finds the name free and creates the folder.
      parent.Rename(name, aside, false);
    } catch (const os::Error& error) {
      steps.push_back(L"folder " + path + L": " + what + L", not moved aside: " +
                      install_log::OneLine(error.Message()));
      throw NotMovableAside(path, error);
    }
    steps.push_back(L"folder " + path + L": " + what + L", moved aside to " + aside);
    // Only a folder's new name is reported, since EnsureInstallFolders opens it as a folder to
    // look for the earlier database.
    if (entry->directory) result.setAside = aside;
  }
  // Three passes ended without a folder in hand; giving up here keeps a name that is taken again
  // and again from holding the installer forever.
  throw os::Error(os::Sys().SystemMessage(kAlreadyExists), kAlreadyExists);
}
