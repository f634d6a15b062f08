#include "settings/certificate_store.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <unordered_map>
#include <utility>

#include "win/text.h"

namespace quillfence {
namespace {

struct StoreCloser {
  HCERTSTORE store;
  ~StoreCloser() {
    if (store) ::CertCloseStore(store, 0);
  }
};

enum class Opening { kRead, kDelete, kAdd };

// The user's own root certificates, as the registry holds them: the logical store of
// the same name also shows the machine's, which are not the user's to change (under Wine
// it deletes nothing either, while saying it did). Only an addition makes the store when
// it does not exist yet.
HCERTSTORE OpenUserRoot(Opening opening) {
  DWORD flags = CERT_SYSTEM_STORE_CURRENT_USER;
  if (opening == Opening::kRead) flags |= CERT_STORE_READONLY_FLAG;
  if (opening != Opening::kAdd) flags |= CERT_STORE_OPEN_EXISTING_FLAG;
  return ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, flags, L"Root");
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
  StoreCloser store{OpenUserRoot(Opening::kRead)};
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
  // The thumbprints asked for, by their hash's bytes, each with where it was asked.
  std::unordered_map<std::string, std::vector<std::size_t>> wanted;
  for (std::size_t i = 0; i < thumbprints.size(); ++i) {
    BYTE hash[20];
    if (ParseThumbprint(thumbprints[i], hash)) {
      wanted[std::string(reinterpret_cast<const char*>(hash), sizeof hash)].push_back(i);
    } else {
      statuses[i] = ERROR_INVALID_PARAMETER;
    }
  }
  if (wanted.empty()) return statuses;
  StoreCloser store{OpenUserRoot(Opening::kDelete)};
  if (!store.store) {
    const DWORD error = ::GetLastError();
    // A store that does not exist holds none of them.
    if (error == ERROR_FILE_NOT_FOUND) return statuses;
    for (const auto& [hash, asked] : wanted) {
      for (std::size_t i : asked) statuses[i] = static_cast<std::int32_t>(error);
    }
    return statuses;
  }
  // One walk finds them all; they are deleted after it, so that the walk never goes on
  // from a certificate already deleted.
  std::vector<std::pair<PCCERT_CONTEXT, std::vector<std::size_t>>> found;
  PCCERT_CONTEXT context = nullptr;
  while (!wanted.empty() &&
         (context = ::CertEnumCertificatesInStore(store.store, context)) != nullptr) {
    BYTE hash[20];
    DWORD size = sizeof hash;
    if (!::CertGetCertificateContextProperty(context, CERT_SHA1_HASH_PROP_ID, hash, &size) ||
        size != sizeof hash) {
      continue;
    }
    auto it = wanted.find(std::string(reinterpret_cast<const char*>(hash), sizeof hash));
    if (it == wanted.end()) continue;
    found.emplace_back(::CertDuplicateCertificateContext(context), std::move(it->second));
    wanted.erase(it);
  }
  if (context) ::CertFreeCertificateContext(context);
  bool deleted = false;
  for (auto& [certificate, asked] : found) {
    // The context is freed by the call, whether it succeeds or not.
    const std::int32_t status = ::CertDeleteCertificateFromStore(certificate)
                                    ? 0
                                    : static_cast<std::int32_t>(::GetLastError());
    deleted |= status == 0;
    for (std::size_t i : asked) statuses[i] = status;
  }
  // A store that keeps its changes until it is closed (Wine's registry store does) writes
  // them now, so that a failure is known; one that writes at once has nothing left to do.
  if (deleted && !::CertControlStore(store.store, 0, CERT_STORE_CTRL_COMMIT, nullptr)) {
    const std::int32_t error = static_cast<std::int32_t>(::GetLastError());
    for (std::int32_t& status : statuses) {
      if (status == 0) status = error;
    }
  }
  return statuses;
}

std::int32_t DeleteUserRootCertificate(const std::string& thumbprint) {
  const std::int32_t status = DeleteUserRootCertificates({thumbprint}).front();
  return status == kCertificateNotFound ? 0 : status;
}

std::int32_t AddUserRootCertificate(const std::string& der) {
  StoreCloser store{OpenUserRoot(Opening::kAdd)};
  if (!store.store) return static_cast<std::int32_t>(::GetLastError());
  if (!::CertAddEncodedCertificateToStore(
          store.store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
          static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    return static_cast<std::int32_t>(::GetLastError());
  }
  return 0;
}

}  // namespace quillfence
