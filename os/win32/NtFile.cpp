// clang-format off
#include "os/win32/Windows.h"
#include <winternl.h>
// clang-format on

#include "os/win32/NtFile.h"

#include "os/System.h"

namespace os::win32 {
namespace {

// Looked up in ntdll, which every process has loaded, rather than imported.
template <class Fn>
Fn NtFunction(const char* name) {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name)))
               : nullptr;
}

using NtCreateFileFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*,
                                    LARGE_INTEGER*, ULONG, ULONG, ULONG, ULONG, void*, ULONG);
using NtSetInformationFileFn = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);

constexpr LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002);

}  // namespace

LONG NtCreate(HANDLE root, const std::wstring& name, const NtCreateRequest& request,
              UniqueHandle& handle) {
  static const auto create = NtFunction<NtCreateFileFn>("NtCreateFile");
  if (!create) return kStatusNotImplemented;
  if (name.size() > 0x7FFF) return static_cast<LONG>(0xC0000033);  // STATUS_OBJECT_NAME_INVALID
  std::wstring text = name;
  UNICODE_STRING objectName{};
  objectName.Buffer = text.data();
  objectName.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
  objectName.MaximumLength = objectName.Length;
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = root;
  attributes.ObjectName = &objectName;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  attributes.SecurityDescriptor = request.security;
  IO_STATUS_BLOCK status{};
  HANDLE opened = nullptr;
  const LONG result =
      create(&opened, request.access | SYNCHRONIZE, &attributes, &status, nullptr,
             FILE_ATTRIBUTE_NORMAL, request.share, request.disposition,
             request.options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (result >= 0) handle.Reset(opened);
  return result;
}

LONG NtSetInformation(HANDLE file, void* information, ULONG size, int informationClass) {
  static const auto set = NtFunction<NtSetInformationFileFn>("NtSetInformationFile");
  if (!set) return kStatusNotImplemented;
  IO_STATUS_BLOCK status{};
  return set(file, &status, information, size, informationClass);
}

bool IsNotFound(LONG status) {
  return status == static_cast<LONG>(0xC0000034)      // STATUS_OBJECT_NAME_NOT_FOUND
         || status == static_cast<LONG>(0xC000000F);  // STATUS_NO_SUCH_FILE
}

DWORD ErrorOfStatus(LONG status) {
  static const auto toError = NtFunction<RtlNtStatusToDosErrorFn>("RtlNtStatusToDosError");
  return toError ? toError(status) : ERROR_ACCESS_DENIED;
}

void ThrowError(DWORD code) {
  throw Error(SystemMessageText(code), code);
}

void ThrowStatus(LONG status) {
  ThrowError(ErrorOfStatus(status));
}

void ThrowLastError() {
  ThrowError(::GetLastError());
}

}  // namespace os::win32
