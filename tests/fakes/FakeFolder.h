#pragma once

#include <memory>
#include <string>

#include "os/Folder.h"

class FakeSystem;

// A folder of the fake machine, held while the object lives. Its names are
// the fake's paths: the folder's key (the path it was opened by, without a
// trailing backslash; "C:" for a drive's root; empty for the current
// directory), a backslash and the name.
// Every operation is logged as "<Operation> <path>" and can be failed
// through FakeSystem::allow with the same words.
class FakeFolder : public os::Folder {
 public:
  FakeFolder(FakeSystem& system, std::wstring key, bool runFolder = false);
  ~FakeFolder() override;

  const std::wstring& Key() const { return key_; }

  std::wstring Path() const override;
  std::wstring Owner() override;
  void Protect(os::FolderSecurity security) override;
  std::optional<os::EntryInfo> Inspect(const std::wstring& name) override;
  std::unique_ptr<os::Folder> OpenFolder(const std::wstring& name, bool create) override;
  std::unique_ptr<os::Folder> CreateFolder(const std::wstring& name,
                                           os::FolderSecurity security) override;
  std::vector<std::wstring> List() override;
  std::unique_ptr<os::WritableFile> CreateFile(const std::wstring& name) override;
  std::unique_ptr<os::ReadableFile> OpenRead(const std::wstring& name) override;
  std::vector<uint8_t> ReadFile(const std::wstring& name, size_t limit) override;
  std::unique_ptr<os::WritableFile> OpenAppend(const std::wstring& name, uint64_t& size) override;
  void Rename(const std::wstring& from, const std::wstring& to, bool replace) override;
  bool Remove(const std::wstring& name) override;
  bool SetReadOnly(const std::wstring& name, bool readOnly) override;
  std::unique_ptr<os::Folder> CreateRunFolder() override;

 private:
  // The current directory's key is empty: its files have relative names.
  std::wstring Child(const std::wstring& name) const {
    return key_.empty() ? name : key_ + L"\\" + name;
  }
  bool Taken(const std::wstring& path) const;
  // A folder's rename: everything below it goes along.
  void MoveFolder(const std::wstring& source, const std::wstring& target);
  // Throws as the system does for a name that is no plain file of one name.
  void CheckPlainFile(const std::wstring& path) const;
  std::unique_ptr<os::WritableFile> Writer(const std::wstring& path);

  FakeSystem& system_;
  std::wstring key_;
  bool runFolder_;
};

// The key under which the fake keeps a folder opened by an absolute or
// relative path: without a trailing backslash, "C:" for "C:\".
std::wstring FakeFolderKey(const std::wstring& path);
