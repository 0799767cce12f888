// clang-format off
#include "os/win32/Windows.h"
#include <softpub.h>
#include <wintrust.h>
// clang-format on

#include <memory>
#include <utility>

#include "os/win32/SystemLibrary.h"
#include "os/win32/UniqueHandle.h"
#include "os/win32/Win32System.h"

namespace os {
namespace {

// Releases the verification state that WTD_STATEACTION_VERIFY leaves behind.
class TrustState {
 public:
  TrustState(GUID action, WINTRUST_DATA& data) : action_(action), data_(data) {}
  TrustState(const TrustState&) = delete;
  TrustState& operator=(const TrustState&) = delete;
  ~TrustState() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }

 private:
  GUID action_;
  WINTRUST_DATA& data_;
};

// Wine's WinVerifyTrust accepts an untrusted root or a partial chain, so the
// signer's chain is judged here as well.
bool SignerChainTrusted(HANDLE stateData) {
  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(stateData);
  if (!provider) return false;
  CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (!signer || !signer->pChainContext) return false;
  return signer->pChainContext->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR;
}

// The common name in the subject of the certificate that signed the file.
std::wstring SignerName(HANDLE stateData) {
  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(stateData);
  CRYPT_PROVIDER_SGNR* signer =
      provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  if (!signer || !signer->pChainContext || signer->pChainContext->cChain == 0) return L"";
  const CERT_SIMPLE_CHAIN* chain = signer->pChainContext->rgpChain[0];
  if (chain->cElement == 0) return L"";
  const CERT_CONTEXT* leaf = chain->rgpElement[0]->pCertContext;
  // Looked up, not imported or delay-loaded: the i686 toolchain's delay-load
  // of CRYPT32 jumps to nowhere under 32-bit Wine.
  using GetNameFn = DWORD(WINAPI*)(PCCERT_CONTEXT, DWORD, DWORD, void*, LPWSTR, DWORD);
  static const auto getName = reinterpret_cast<GetNameFn>(reinterpret_cast<void*>(
      ::GetProcAddress(win32::LoadSystemLibrary("crypt32.dll"), "CertGetNameStringW")));
  if (!getName) return L"";
  wchar_t name[256] = {};
  const DWORD length =
      getName(leaf, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), name, 256);
  return length > 1 ? std::wstring(name, length - 1) : std::wstring();
}

// Closing the handle lets go of the file.
class Win32HeldFile : public HeldFile {
 public:
  Win32HeldFile(win32::UniqueHandle handle, std::wstring signer)
      : handle_(std::move(handle)), signer_(std::move(signer)) {}
  std::wstring Signer() const override { return signer_; }

 private:
  win32::UniqueHandle handle_;
  std::wstring signer_;
};

}  // namespace

std::unique_ptr<HeldFile> Win32System::HoldIfSigned(const std::wstring& path) {
  // Others may read (the loader does, to start the program) but neither
  // write, rename nor delete it while the handle is open.
  win32::UniqueHandle handle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.Valid()) return nullptr;

  // The handle is what is judged, so the bytes checked are the bytes held.
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  file.hFile = handle.Get();

  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  bool trusted = false;
  std::wstring signer;
  {
    const TrustState state(action, data);
    trusted = status == ERROR_SUCCESS && SignerChainTrusted(data.hWVTStateData);
    if (trusted) signer = SignerName(data.hWVTStateData);
  }
  if (!trusted) return nullptr;
  return std::make_unique<Win32HeldFile>(std::move(handle), std::move(signer));
}

}  // namespace os
