// Trusts a CA certificate (DER file) in the machine's "Root" store of this
// Wine prefix, or takes that trust away again.
//
//   tool_trust_ca add CERT.der
//   tool_trust_ca remove CERT.der
#include <cstdio>
#include <string>
#include <vector>

#include "os/win32/UniqueHandle.h"
#include "tests/e2e/tools/ToolMain.h"
// After windows.h.
#include <wincrypt.h>

namespace {

using os::win32::UniqueHandle;

// Call it directly after the failed call, before anything else can change the last error. In
// "return Fail(...)" it runs ahead of the destructors of the locals, so closing a store or freeing
// a certificate cannot come in between.
int Fail(const char* what) {
  std::printf("%s failed: %lu\n", what, ::GetLastError());
  return 1;
}

bool ReadWhole(const std::wstring& path, std::vector<BYTE>& bytes) {
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return false;
  LARGE_INTEGER size{};
  // Files above 1 MiB (1048576 bytes) are refused before any memory is taken for them.
  if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart > (1 << 20)) return false;
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  // A short read counts as a failure, so a truncated certificate is not passed on.
  return ::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
         read == bytes.size();
}

// Closes the machine's Root store at scope end. A failed open leaves a null handle, which callers
// must test through Get before use.
class Store {
 public:
  Store()
      : store_(::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE,
                               L"Root")) {}
  ~Store() {
    if (store_ != nullptr) ::CertCloseStore(store_, 0);
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  HCERTSTORE Get() const { return store_; }

 private:
  HCERTSTORE store_;
};

// Owns a certificate context, either decoded from DER bytes or taken over from a search. Both
// sources can give null, for bytes that do not decode or for no match, and the destructor accepts
// that.
class Certificate {
 public:
  explicit Certificate(const std::vector<BYTE>& der)
      : context_(::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                static_cast<DWORD>(der.size()))) {}
  explicit Certificate(PCCERT_CONTEXT context) : context_(context) {}
  ~Certificate() {
    if (context_ != nullptr) ::CertFreeCertificateContext(context_);
  }
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;
  PCCERT_CONTEXT Get() const { return context_; }
  // Gives the context away without freeing it; the destructor then finds null and does nothing.
  PCCERT_CONTEXT Release() {
    const PCCERT_CONTEXT context = context_;
    context_ = nullptr;
    return context;
  }

 private:
  PCCERT_CONTEXT context_;
};

int Add(const std::vector<BYTE>& der) {
  Store store;
  if (store.Get() == nullptr) return Fail("CertOpenStore");
  // With REPLACE_EXISTING, adding a certificate that is already in the store succeeds, so "add"
  // can be repeated.
  if (!::CertAddEncodedCertificateToStore(store.Get(), X509_ASN_ENCODING, der.data(),
                                          static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    return Fail("CertAddEncodedCertificateToStore");
  }
  std::printf("added\n");
  return 0;
}

// Decodes the file to get the certificate's SHA-1 hash, deletes the matching store entry, then
// deletes the registry key named after that hash. A certificate that is in neither place still
// counts as removed.
int Remove(const std::vector<BYTE>& der) {
  Certificate certificate(der);
  if (certificate.Get() == nullptr) return Fail("CertCreateCertificateContext");
  BYTE hash[20];
  // Holds the buffer's capacity going in and the length of the hash coming out; the loop below
  // relies on the latter.
  DWORD hashSize = sizeof(hash);
  if (!::CertGetCertificateContextProperty(certificate.Get(), CERT_SHA1_HASH_PROP_ID, hash,
                                           &hashSize)) {
    return Fail("CertGetCertificateContextProperty");
  }
  {
    // The inner scope closes the store before the registry key beneath it is deleted.
    Store store;
    if (store.Get() == nullptr) return Fail("CertOpenStore");
    Certificate found(::CertFindCertificateInStore(store.Get(), X509_ASN_ENCODING, 0,
                                                   CERT_FIND_EXISTING, certificate.Get(), nullptr));
    // The delete frees the context it is given, whatever it returns.
    if (found.Get() != nullptr && !::CertDeleteCertificateFromStore(found.Release())) {
      return Fail("CertDeleteCertificateFromStore");
    }
  }
  // Wine reports the delete as done but keeps the certificate: remove its key.
  std::wstring key = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
  // Two upper-case digits per byte, so 0x0A 0xF3 becomes "0AF3" and a 20-byte hash gives 40
  // characters. The third element of digits is for the terminator.
  for (DWORD i = 0; i < hashSize; ++i) {
    wchar_t digits[3];
    std::swprintf(digits, 3, L"%02X", hash[i]);
    key += digits;
  }
  // Registry functions return their error instead of setting the last error, so Fail would print
  // the wrong code here. A key that is not found is fine: the store delete may have taken it
  // already.
  const LSTATUS status = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    std::printf("RegDeleteKeyW failed: %ld\n", static_cast<long>(status));
    return 1;
  }
  std::printf("removed\n");
  return 0;
}

}  // namespace

int tool::Main() {
  const std::optional<std::vector<std::wstring>> args = tool::Arguments();
  if (!args) return Fail("CommandLineToArgvW");
  // A wrong number of arguments leaves the mode empty, which the test below turns into the usage
  // text.
  const std::wstring mode = args->size() == 2 ? (*args)[0] : L"";
  const std::wstring path = args->size() == 2 ? (*args)[1] : L"";
  if (mode != L"add" && mode != L"remove") {
    std::printf("usage: tool_trust_ca add|remove CERT.der\n");
    return 2;
  }
  std::vector<BYTE> der;
  if (!ReadWhole(path, der)) return Fail("reading the certificate");
  return mode == L"add" ? Add(der) : Remove(der);
}
