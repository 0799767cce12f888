// The revocation wait is set through CERT_CHAIN_PARA's later fields.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
// clang-format off
#include "os/win32/Windows.h"
#include <softpub.h>
#include <wintrust.h>
// clang-format on

#include <memory>
#include <utility>

#include "os/SignatureTrust.h"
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

static_assert(trust::kCertERevoked == static_cast<uint32_t>(CERT_E_REVOKED));
static_assert(trust::kCryptERevoked == static_cast<uint32_t>(CRYPT_E_REVOKED));
static_assert(trust::kCertERevocationFailure == static_cast<uint32_t>(CERT_E_REVOCATION_FAILURE));
static_assert(trust::kCryptENoRevocationCheck ==
              static_cast<uint32_t>(CRYPT_E_NO_REVOCATION_CHECK));
static_assert(trust::kCryptERevocationOffline == static_cast<uint32_t>(CRYPT_E_REVOCATION_OFFLINE));
static_assert(trust::kIsRevoked == CERT_TRUST_IS_REVOKED);
static_assert(trust::kRevocationStatusUnknown == CERT_TRUST_REVOCATION_STATUS_UNKNOWN);
static_assert(trust::kIsOfflineRevocation == CERT_TRUST_IS_OFFLINE_REVOCATION);

// The longest wait, in all, for revocation lists and responders on the
// network: a PC without a network must not hold the installation up long.
constexpr DWORD kRevocationWaitMs = 10000;

// The signer of the file with its chain; null when there is none.
CRYPT_PROVIDER_SGNR* SignerOf(HANDLE stateData) {
  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(stateData);
  CRYPT_PROVIDER_SGNR* signer =
      provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  if (!signer || !signer->pChainContext || signer->pChainContext->cChain == 0 ||
      signer->pChainContext->rgpChain[0]->cElement == 0)
    return nullptr;
  return signer;
}

// Looked up, not imported or delay-loaded: the i686 toolchain's delay-load
// of CRYPT32 jumps to nowhere under 32-bit Wine.
template <typename Function>
Function Crypt32(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(win32::LoadSystemLibrary("crypt32.dll"), name)));
}

// The signer's chain built again as of the time the signature was judged at,
// with revocation checked for every certificate but the root: its error
// bits. When it cannot be built, revocation counts as not known.
uint32_t RevocationErrors(const CRYPT_PROVIDER_SGNR& signer) {
  using GetChainFn = BOOL(WINAPI*)(HCERTCHAINENGINE, PCCERT_CONTEXT, LPFILETIME, HCERTSTORE,
                                   PCERT_CHAIN_PARA, DWORD, LPVOID, PCCERT_CHAIN_CONTEXT*);
  using FreeChainFn = VOID(WINAPI*)(PCCERT_CHAIN_CONTEXT);
  static const auto getChain = Crypt32<GetChainFn>("CertGetCertificateChain");
  static const auto freeChain = Crypt32<FreeChainFn>("CertFreeCertificateChain");
  if (!getChain || !freeChain) return CERT_TRUST_REVOCATION_STATUS_UNKNOWN;
  const CERT_CONTEXT* leaf = signer.pChainContext->rgpChain[0]->rgpElement[0]->pCertContext;
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.dwUrlRetrievalTimeout = kRevocationWaitMs;
  FILETIME at = signer.sftVerifyAsOf;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The signature's own certificates (the intermediates) are in the leaf's store.
  if (!getChain(nullptr, leaf, &at, leaf->hCertStore, &para,
                CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                    CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
                nullptr, &chain) ||
      !chain)
    return CERT_TRUST_REVOCATION_STATUS_UNKNOWN;
  const DWORD errors = chain->TrustStatus.dwErrorStatus;
  freeChain(chain);
  return errors;
}

// WinVerifyTrust's answer and the signer's chain. Wine's WinVerifyTrust
// accepts an untrusted root or a partial chain, so the chain's own bits are
// read as well.
TrustFindings FindingsOf(LONG status, HANDLE stateData) {
  TrustFindings findings{static_cast<uint32_t>(status), 0};
  if (status != ERROR_SUCCESS) return findings;
  const CRYPT_PROVIDER_SGNR* signer = SignerOf(stateData);
  if (!signer) {
    findings.chainErrors = CERT_TRUST_IS_PARTIAL_CHAIN;
    return findings;
  }
  findings.chainErrors =
      signer->pChainContext->TrustStatus.dwErrorStatus | RevocationErrors(*signer);
  return findings;
}

// The common name in the subject of the certificate that signed the file.
std::wstring SignerName(HANDLE stateData) {
  const CRYPT_PROVIDER_SGNR* signer = SignerOf(stateData);
  if (!signer) return L"";
  const CERT_CONTEXT* leaf = signer->pChainContext->rgpChain[0]->rgpElement[0]->pCertContext;
  using GetNameFn = DWORD(WINAPI*)(PCCERT_CONTEXT, DWORD, DWORD, void*, LPWSTR, DWORD);
  static const auto getName = Crypt32<GetNameFn>("CertGetNameStringW");
  if (!getName) return L"";
  wchar_t name[256] = {};
  const DWORD length =
      getName(leaf, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), name, 256);
  return length > 1 ? std::wstring(name, length - 1) : std::wstring();
}

// Closing the handle lets go of the file.
class Win32HeldFile : public HeldFile {
 public:
  Win32HeldFile(win32::UniqueHandle handle, std::wstring signer, bool revocationChecked)
      : handle_(std::move(handle)),
        signer_(std::move(signer)),
        revocationChecked_(revocationChecked) {}
  std::wstring Signer() const override { return signer_; }
  bool RevocationChecked() const override { return revocationChecked_; }

 private:
  win32::UniqueHandle handle_;
  std::wstring signer_;
  bool revocationChecked_;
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
  // Revocation is checked apart, with a bounded wait (RevocationErrors).
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  TrustVerdict verdict = TrustVerdict::Untrusted;
  std::wstring signer;
  {
    const TrustState state(action, data);
    verdict = JudgeTrust(FindingsOf(status, data.hWVTStateData));
    signer = SignerName(data.hWVTStateData);
  }
  if (verdict != TrustVerdict::Trusted && verdict != TrustVerdict::TrustedRevocationUnknown)
    return nullptr;
  return std::make_unique<Win32HeldFile>(std::move(handle), std::move(signer),
                                         verdict == TrustVerdict::Trusted);
}

}  // namespace os
