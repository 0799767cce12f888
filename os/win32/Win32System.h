#pragma once

#include "os/Folder.h"
#include "os/System.h"

namespace os {

// The operating-system services over Win32.
class Win32System : public System {
 public:
  bool FileExists(const std::wstring& path) override;
  bool DirectoryExists(const std::wstring& path) override;
  std::vector<uint8_t> ReadFile(const std::wstring& path, size_t limit) override;
  std::wstring DecodeAnsi(const std::vector<uint8_t>& bytes) override;
  std::wstring FullPath(const std::wstring& path) override;
  std::unique_ptr<Folder> OpenFolder(const std::wstring& path) override;
  std::optional<std::wstring> ProgramDataFolder() override;
  uint64_t SystemTimeNow() override;
  std::wstring RandomText() override;
  std::optional<std::wstring> TempPath() override;
  LocalTime Now() override;
  uint16_t NativeArchitecture() override;
  std::wstring WindowsVersion() override;
  void Sleep(uint32_t milliseconds) override;
  bool LocalMachineKeyOpens(const std::wstring& subKey) override;
  std::unique_ptr<Process> CreateProcess(const ProcessStart& start, uint32_t& error) override;
  MachineFacts Machine() override;
  std::unique_ptr<PrivilegeScope> TakeOverPrivileges() override;
  std::wstring SystemMessage(uint32_t code) override;
  std::unique_ptr<HeldFile> HoldIfSigned(const std::wstring& path) override;
  std::optional<std::wstring> CommonDesktopFolder() override;
  bool IsAdministrator() override;
  bool InSessionZero() override;
  std::unique_ptr<InstanceGuard> HoldInstanceGuard() override;
};

}  // namespace os
