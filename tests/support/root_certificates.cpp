/*
 * Supplies two DER test root certificates, decoded from hex during static initialization, along
 * with numbered copies of the first, SHA-1 thumbprints, and access to the current user's Root
 * store. NumberedRoots copies kRoot1 and overwrites four bytes of each copy, so every copy has its
 * own hash. AddRootCertificates writes through CryptoAPI with one opening of the store.
 * RootCertificateKeys counts the store's subkeys straight from the registry, so a test can check
 * what a write left behind without going through CryptoAPI.
 */
#include "support/root_certificates.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>

#include "support/registry_values.h"
#include "win/unique.h"

namespace quillfence::test {

// FromHex reads the concatenated literal as one string, turning each digit pair into one byte.
const std::string kRoot1 = FromHex(
    "308201a93082014ea003020102020101300a06082a8648ce3d0403023033311f301d06035504"
    "030c165175696c6c66656e6365205465737420526f6f7420313110300e060355040a0c075361"
    "6e64626f78301e170d3236313231343030343232315a170d3336313231313030343232315a30"
    "33311f301d06035504030c165175696c6c66656e6365205465737420526f6f7420313110300e"
    "060355040a0c0753616e64626f783059301306072a8648ce3d020106082a8648ce3d03010703"
    "42000416a201c916bb0a21d1944d1bec59fac704ca86a9f1bb37f611adf0ed57358083dc9e1b"
    "da84f7f971e0b78d19d579cd67906ea5318622957dcb7b0439a0152abaa3533051301d060355"
    "1d0e04160414310c31f8ab7bb3b23c364c5eb52c8bf8f49c354a301f0603551d230418301680"
    "14310c31f8ab7bb3b23c364c5eb52c8bf8f49c354a300f0603551d130101ff040530030101ff"
    "300a06082a8648ce3d0403020349003046022100fe7a3e1790d0410ec0ec41032b68e360cedb"
    "31cb018ae6fe27bab37831092184022100ae0ab08a1f050a85f37fbdda4a5ee738a4771c6bb4"
    "f01ec02d7bff6f69214af7");
const std::string kRoot2 = FromHex(
    "308201a83082014ea003020102020102300a06082a8648ce3d0403023033311f301d06035504"
    "030c165175696c6c66656e6365205465737420526f6f7420323110300e060355040a0c075361"
    "6e64626f78301e170d3236313231343030343232325a170d3336313231313030343232325a30"
    "33311f301d06035504030c165175696c6c66656e6365205465737420526f6f7420323110300e"
    "060355040a0c0753616e64626f783059301306072a8648ce3d020106082a8648ce3d03010703"
    "420004ffcc029e3175461ac41b09420969fca41302fe7eca1603de0fa7f57fea7d6da295212c"
    "ef2dc6238c4631d3583661fca924e6290c67ee959553ef1d1ee8ad528ba3533051301d060355"
    "1d0e041604148fad3f05211f73fcc04145f09f0153a085e83dcc301f0603551d230418301680"
    "148fad3f05211f73fcc04145f09f0153a085e83dcc300f0603551d130101ff040530030101ff"
    "300a06082a8648ce3d040302034800304502200987d119b9b53e3818b22d2a8f7ebb09c1a131"
    "f599333fd9bff6705cd7e4e996022100f808fff38ec8e781c0f18062b90a2fc4d4cec70e547f"
    "54926574544d9c38ad1c");

std::vector<std::string> NumberedRoots(std::size_t count) {
  // The subject comes after the issuer, and both read "Quillfence Test Root 1".
  const std::size_t at = kRoot1.rfind("Test");
  std::vector<std::string> certificates;
  certificates.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char number[8];
    // The mask wraps the number at 65,536: index 26 reads "001A", while index 65,536 would read
    // "0000" again. The buffer holds four digits and the NUL, and only the four digits are copied.
    std::snprintf(number, sizeof number, "%04X", static_cast<unsigned>(i & 0xFFFF));
    std::string certificate = kRoot1;
    certificate.replace(at, 4, number, 4);
    certificates.push_back(std::move(certificate));
  }
  return certificates;
}

std::string Thumbprint(const std::string& certificate) {
  BYTE hash[20];
  DWORD size = sizeof hash;
  // Hashes the whole encoded certificate with the default provider. Any failure yields an empty
  // string.
  if (!::CryptHashCertificate(0, CALG_SHA1, 0, reinterpret_cast<const BYTE*>(certificate.data()),
                              static_cast<DWORD>(certificate.size()), hash, &size)) {
    return {};
  }
  std::string text;
  for (DWORD i = 0; i < size; ++i) {
    char pair[3];
    // Two upper-case digits per byte, so a 20-byte hash gives 40 characters. For example, byte
    // 0x0A becomes "0A".
    std::snprintf(pair, sizeof pair, "%02X", hash[i]);
    text += pair;
  }
  return text;
}

std::int32_t AddRootCertificates(const std::vector<std::string>& certificates) {
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!store) return static_cast<std::int32_t>(::GetLastError());
  std::int32_t status = 0;
  for (const std::string& certificate : certificates) {
    if (!::CertAddEncodedCertificateToStore(
            store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(certificate.data()),
            static_cast<DWORD>(certificate.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      // The first failure stops the loop and is returned. Certificates added before it stay in the
      // store.
      status = static_cast<std::int32_t>(::GetLastError());
      break;
    }
  }
  ::CertCloseStore(store, 0);
  return status;
}

// A missing key and a failed query both give 0, the same count as an empty store.
std::size_t RootCertificateKeys() {
  UniqueHkey key;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, kUserRootCertificates, 0, KEY_QUERY_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return 0;
  }
  DWORD subkeys = 0;
  if (::RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return 0;
  }
  return subkeys;
}

}  // namespace quillfence::test
