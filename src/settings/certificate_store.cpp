#include "settings/certificate_store.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>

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
// the same name also shows the machine's, which are not the user's to change.
HCERTSTORE OpenUserRoot(bool write) {
  return ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                         CERT_SYSTEM_STORE_CURRENT_USER |
                             (write ? 0 : CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG),
                         L"Root");
}

// The logical store, through which Windows deletes a user's root certificate (and asks
// the user to confirm).
HCERTSTORE OpenLogicalUserRoot() {
  return ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
}

PCCERT_CONTEXT FindByHash(HCERTSTORE store, BYTE (&hash)[20]) {
  CRYPT_HASH_BLOB blob{sizeof hash, hash};
  return ::CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                      CERT_FIND_SHA1_HASH, &blob, nullptr);
}

// Deletes the certificate from the store: 0 when it is gone (or was not there).
std::int32_t DeleteFrom(HCERTSTORE store, BYTE (&hash)[20]) {
  PCCERT_CONTEXT context = FindByHash(store, hash);
  if (!context) return 0;
  // The context is freed by the call, whether it succeeds or not.
  if (!::CertDeleteCertificateFromStore(context)) {
    return static_cast<std::int32_t>(::GetLastError());
  }
  return 0;
}

bool StillThere(BYTE (&hash)[20]) {
  StoreCloser store{OpenUserRoot(false)};
  if (!store.store) return false;
  PCCERT_CONTEXT context = FindByHash(store.store, hash);
  if (!context) return false;
  ::CertFreeCertificateContext(context);
  return true;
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

bool ParseThumbprint(const std::string& text, BYTE (&hash)[20]) {
  if (text.size() != 40) return false;
  for (std::size_t i = 0; i < 20; ++i) {
    unsigned value = 0;
    if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1) return false;
    hash[i] = static_cast<BYTE>(value);
  }
  return true;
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

std::int32_t DeleteUserRootCertificate(const std::string& thumbprint) {
  BYTE hash[20];
  if (!ParseThumbprint(thumbprint, hash)) return ERROR_INVALID_PARAMETER;
  {
    StoreCloser logical{OpenLogicalUserRoot()};
    if (!logical.store) return static_cast<std::int32_t>(::GetLastError());
    // A refusal (the user said no to Windows' confirmation) is the answer.
    if (std::int32_t status = DeleteFrom(logical.store, hash)) return status;
  }
  if (!StillThere(hash)) return 0;
  // A logical store that reported the deletion without making it: the user's registry
  // store itself.
  StoreCloser store{OpenUserRoot(true)};
  if (!store.store) return static_cast<std::int32_t>(::GetLastError());
  if (std::int32_t status = DeleteFrom(store.store, hash)) return status;
  return 0;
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
