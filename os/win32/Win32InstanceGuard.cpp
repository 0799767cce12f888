// clang-format off
#include "os/win32/Windows.h"
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <optional>
#include <utility>

#include "os/Text.h"
#include "os/win32/UniqueHandle.h"
#include "os/win32/WellKnownSid.h"
#include "os/win32/Win32System.h"

namespace os {
namespace {

// Owned by Administrators and open to them and SYSTEM alone: a guard name
// that another owner holds was made by someone else first.
constexpr wchar_t kGuardSecurity[] = L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)";
constexpr wchar_t kBoundaryName[] = L"MORIVane.Installer";
constexpr wchar_t kNamespaceAlias[] = L"MORIVane";
constexpr wchar_t kNamespaceMutex[] = L"MORIVane\\Installer";
constexpr wchar_t kGlobalMutex[] = L"Global\\MORIVane.Installer";

// A failed call, as the log tells it.
std::wstring Failed(const wchar_t* call, DWORD error) {
  // Wine's stubs fail without setting an error.
  if (error == ERROR_SUCCESS) return std::wstring(call) + L" failed without an error code";
  return std::wstring(call) + L" failed with error " + DecimalText(error) + L" (" +
         WithoutTrailingLineBreaks(win32::SystemMessageText(error)) + L")";
}

class BoundaryDescriptor {
 public:
  BoundaryDescriptor() = default;
  BoundaryDescriptor(const BoundaryDescriptor&) = delete;
  BoundaryDescriptor& operator=(const BoundaryDescriptor&) = delete;
  ~BoundaryDescriptor() {
    if (handle_) ::DeleteBoundaryDescriptor(handle_);
  }
  // AddSIDToBoundaryDescriptor may move the descriptor: it writes here.
  HANDLE* Address() { return &handle_; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

class PrivateNamespace {
 public:
  PrivateNamespace() = default;
  PrivateNamespace(const PrivateNamespace&) = delete;
  PrivateNamespace& operator=(const PrivateNamespace&) = delete;
  ~PrivateNamespace() {
    if (handle_) ::ClosePrivateNamespace(handle_, 0);
  }
  void Adopt(HANDLE handle) { handle_ = handle; }

 private:
  HANDLE handle_ = nullptr;
};

class Win32InstanceGuard final : public InstanceGuard {
 public:
  Win32InstanceGuard() = default;
  ~Win32InstanceGuard() override {
    if (owned_) ::ReleaseMutex(mutex_.Get());
  }
  bool HeldByAnother() const override { return heldByAnother_; }
  std::wstring Kind() const override { return kind_; }

  // Keeps the mutex's name findable for a second installer while held.
  PrivateNamespace privateNamespace_;
  win32::UniqueHandle mutex_;
  bool owned_ = false;
  bool heldByAnother_ = false;
  std::wstring kind_;
};

// The namespace of the Administrators group, made or opened; the failure
// otherwise. Nobody outside the group can make it first.
std::optional<std::wstring> OpenGuardNamespace(PrivateNamespace& held,
                                               SECURITY_ATTRIBUTES& security) {
  BoundaryDescriptor boundary;
  ::SetLastError(ERROR_SUCCESS);
  *boundary.Address() = ::CreateBoundaryDescriptorW(kBoundaryName, 0);
  // Wine 8 returns null here, and has no AddSIDToBoundaryDescriptor at all:
  // the process would end if it were called.
  if (!boundary.Get()) return Failed(L"CreateBoundaryDescriptorW", ::GetLastError());
  win32::WellKnownSid administrators(WinBuiltinAdministratorsSid);
  if (!administrators.Get()) return Failed(L"CreateWellKnownSid", ::GetLastError());
  if (!::AddSIDToBoundaryDescriptor(boundary.Address(), administrators.Get()))
    return Failed(L"AddSIDToBoundaryDescriptor", ::GetLastError());

  DWORD error = ERROR_SUCCESS;
  // Its maker may close it between our two calls: then it is made anew.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (HANDLE made = ::CreatePrivateNamespaceW(&security, boundary.Get(), kNamespaceAlias)) {
      held.Adopt(made);
      return std::nullopt;
    }
    error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return Failed(L"CreatePrivateNamespaceW", error);
    if (HANDLE opened = ::OpenPrivateNamespaceW(boundary.Get(), kNamespaceAlias)) {
      held.Adopt(opened);
      return std::nullopt;
    }
    error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) break;
  }
  return Failed(L"OpenPrivateNamespaceW", error);
}

// The owner of a guard name that existed already, unless it is Administrators
// (ours: kGuardSecurity) or SYSTEM: whoever else made it is not an installer.
std::optional<std::wstring> ForeignOwner(HANDLE object) {
  PSID owner = nullptr;
  win32::LocalMemory descriptor;
  const DWORD error = ::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION,
                                        &owner, nullptr, nullptr, nullptr, &descriptor.pointer);
  if (error != ERROR_SUCCESS)
    return L"an owner that cannot be read: " + Failed(L"GetSecurityInfo", error);
  if (owner && (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                ::IsWellKnownSid(owner, WinLocalSystemSid)))
    return std::nullopt;
  win32::LocalMemory text;
  if (!owner || !::ConvertSidToStringSidW(owner, reinterpret_cast<wchar_t**>(&text.pointer)))
    return std::wstring(L"an unknown owner");
  return std::wstring(static_cast<const wchar_t*>(text.pointer));
}

// Takes the mutex without waiting. An abandoned one was left by an installer
// that ended without letting go: its run is over.
void Take(Win32InstanceGuard& guard, const std::wstring& kind) {
  switch (::WaitForSingleObject(guard.mutex_.Get(), 0)) {
    case WAIT_OBJECT_0:
      guard.owned_ = true;
      guard.kind_ = kind;
      return;
    case WAIT_ABANDONED:
      guard.owned_ = true;
      guard.kind_ = kind + L", left abandoned by an earlier installer";
      return;
    case WAIT_TIMEOUT:
      guard.heldByAnother_ = true;
      guard.kind_ = kind;
      return;
    default:
      guard.kind_ =
          L"none, because " + Failed(L"WaitForSingleObject", ::GetLastError()) + L" on the " + kind;
      guard.mutex_.Reset();
  }
}

}  // namespace

std::unique_ptr<InstanceGuard> Win32System::HoldInstanceGuard() {
  auto guard = std::make_unique<Win32InstanceGuard>();
  win32::LocalMemory descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kGuardSecurity, SDDL_REVISION_1,
                                                              &descriptor.pointer, nullptr)) {
    guard->kind_ =
        L"none, because " +
        Failed(L"ConvertStringSecurityDescriptorToSecurityDescriptorW", ::GetLastError());
    return guard;
  }
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.pointer, FALSE};

  std::optional<std::wstring> namespaceFailure =
      OpenGuardNamespace(guard->privateNamespace_, security);
  if (!namespaceFailure) {
    if (HANDLE mutex = ::CreateMutexW(&security, FALSE, kNamespaceMutex)) {
      guard->mutex_.Reset(mutex);
      Take(*guard, L"private namespace " + std::wstring(kNamespaceMutex) +
                       L" bound to the Administrators group");
      return guard;
    }
    namespaceFailure = Failed(L"CreateMutexW", ::GetLastError());
  }

  const std::wstring because = L"the private namespace failed: " + *namespaceFailure;
  HANDLE mutex = ::CreateMutexW(&security, FALSE, kGlobalMutex);
  const DWORD error = ::GetLastError();
  if (!mutex) {
    // Also a name that another owner took with a DACL that shuts us out.
    guard->kind_ = L"none, because " + Failed(L"CreateMutexW", error) + L" for " + kGlobalMutex +
                   L" (" + because + L")";
    return guard;
  }
  guard->mutex_.Reset(mutex);
  if (error == ERROR_ALREADY_EXISTS) {
    if (const std::optional<std::wstring> owner = ForeignOwner(mutex)) {
      // Someone made the name first: waiting for it would let them block us.
      guard->mutex_.Reset();
      guard->kind_ = L"none, because " + std::wstring(kGlobalMutex) + L" was made first by " +
                     *owner + L" (" + because + L")";
      return guard;
    }
  }
  Take(*guard, L"Global mutex " + std::wstring(kGlobalMutex) + L", because " + because);
  return guard;
}

}  // namespace os
