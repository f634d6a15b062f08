#include "settings/certificate_store.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>

#include "settings/registry_key.h"
#include "win/text.h"

namespace quillfence {
namespace {

struct StoreCloser {
  HCERTSTORE store;
  ~StoreCloser() {
    if (store) ::CertCloseStore(store, 0);
  }
};

// The user's own root certificates, as the registry holds them: the logical store of
// the same name also shows the machine's, which are not the user's to change (under Wine
// it deletes nothing either, while saying it did).
HCERTSTORE OpenUserRoot(bool write) {
  return ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                         CERT_SYSTEM_STORE_CURRENT_USER |
                             (write ? 0 : CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG),
                         L"Root");
}

// Where the user's registry store keeps its certificates, one key each.
constexpr char kUserRootKey[] = "Software\\Microsoft\\SystemCertificates\\Root\\Certificates";

// 0 when the certificate's key is gone, kCertificateNotFound when it was not there.
std::int32_t DeleteCertificateKey(RegistryKey& store, const std::string& thumbprint) {
  RegistryKey certificate;
  const std::int32_t found = certificate.Open(store, thumbprint, RegistryKey::kQueryValues);
  certificate.Close();
  if (found == ERROR_FILE_NOT_FOUND) return kCertificateNotFound;
  if (found != 0) return found;
  return store.DeleteSubkey(thumbprint);
}

std::string NameOf(PCCERT_CONTEXT context, DWORD flags) {
  wchar_t name[512] = {};
  DWORD form = CERT_X500_NAME_STR;
  ::CertGetNameStringW(context, CERT_NAME_RDN_TYPE, flags, &form, name, 512);
  std::string text = Narrow(name);
  // A name without RDNs the function can show: its simple form.
  if (text.empty()) {
    ::CertGetNameStringW(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, name, 512);
    text = Narrow(name);
  }
  return text;
}

std::string DateOf(const FILETIME& time) {
  SYSTEMTIME system{};
  if (!::FileTimeToSystemTime(&time, &system)) return "?";
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", system.wYear, system.wMonth, system.wDay);
  return text;
}

std::string Thumbprint(PCCERT_CONTEXT context) {
  BYTE hash[20];
  DWORD size = sizeof hash;
  if (!::CertGetCertificateContextProperty(context, CERT_SHA1_HASH_PROP_ID, hash, &size)) {
    return {};
  }
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (DWORD i = 0; i < size; ++i) {
    text += kDigits[hash[i] >> 4];
    text += kDigits[hash[i] & 15];
  }
  return text;
}

// Forty hexadecimal digits, and nothing else: the name of a key below the store's.
bool IsThumbprint(const std::string& text) {
  return text.size() == 40 && text.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

}  // namespace

std::int32_t ListUserRootCertificates(std::vector<StoredCertificate>& certificates) {
  certificates.clear();
  StoreCloser store{OpenUserRoot(false)};
  if (!store.store) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<std::int32_t>(error);
  }
  PCCERT_CONTEXT context = nullptr;
  while ((context = ::CertEnumCertificatesInStore(store.store, context)) != nullptr) {
    StoredCertificate certificate;
    certificate.thumbprint = Thumbprint(context);
    if (certificate.thumbprint.empty()) continue;
    certificate.subject = NameOf(context, 0);
    certificate.issuer = NameOf(context, CERT_NAME_ISSUER_FLAG);
    certificate.notBefore = DateOf(context->pCertInfo->NotBefore);
    certificate.notAfter = DateOf(context->pCertInfo->NotAfter);
    certificates.push_back(std::move(certificate));
  }
  return 0;
}

std::vector<std::int32_t> DeleteUserRootCertificates(const std::vector<std::string>& thumbprints) {
  std::vector<std::int32_t> statuses(thumbprints.size(), kCertificateNotFound);
  // The registry store holds each certificate in a key named by its thumbprint, and lists
  // only a key whose name is its certificate's thumbprint: deleting that key is deleting
  // the certificate. The store itself is not opened: that reads every certificate, and
  // Wine keeps the whole store in memory for good once a certificate has been deleted
  // through it.
  RegistryKey store;
  const std::int32_t opened = store.Open(RootValue(RegistryRoot::kCurrentUser), kUserRootKey,
                                         RegistryView::kDefault, RegistryKey::kQueryValues);
  for (std::size_t i = 0; i < thumbprints.size(); ++i) {
    if (!IsThumbprint(thumbprints[i])) {
      statuses[i] = ERROR_INVALID_PARAMETER;
    } else if (opened != ERROR_FILE_NOT_FOUND) {
      statuses[i] = opened != 0 ? opened : DeleteCertificateKey(store, thumbprints[i]);
    }
  }
  return statuses;
}

std::int32_t DeleteUserRootCertificate(const std::string& thumbprint) {
  const std::int32_t status = DeleteUserRootCertificates({thumbprint}).front();
  return status == kCertificateNotFound ? 0 : status;
}

std::int32_t AddUserRootCertificate(const std::string& der) {
  StoreCloser store{OpenUserRoot(true)};
  if (!store.store) return static_cast<std::int32_t>(::GetLastError());
  if (!::CertAddEncodedCertificateToStore(
          store.store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
          static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    return static_cast<std::int32_t>(::GetLastError());
  }
  return 0;
}

}  // namespace quillfence
