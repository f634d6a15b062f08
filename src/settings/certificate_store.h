// The current user's trusted root certificates, through the CryptoAPI's certificate store
// functions: what each one is, and deleting them by their SHA-1 thumbprints. A certificate
// added there makes Windows trust whoever holds its key for every site, which is how a
// proxy on the computer reads HTTPS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillfence {

struct StoredCertificate {
  std::string thumbprint;  // SHA-1, upper-case hexadecimal
  std::string subject;     // as the certificate names them, UTF-8
  std::string issuer;
  std::string notBefore;  // yyyy-mm-dd, UTC
  std::string notAfter;
};

// The certificates of CurrentUser\Root: 0, or the Windows error that kept the store from
// being opened. A store that does not exist yet has no certificates.
std::int32_t ListUserRootCertificates(std::vector<StoredCertificate>& certificates);

// What DeleteUserRootCertificates answers for a thumbprint the store does not hold
// (ERROR_NOT_FOUND).
inline constexpr std::int32_t kCertificateNotFound = 1168;

// Deletes the certificates with these thumbprints from CurrentUser\Root, by their keys in
// the user's registry store, which is opened once however many there are. For each
// thumbprint: 0, kCertificateNotFound, or the Windows error.
std::vector<std::int32_t> DeleteUserRootCertificates(const std::vector<std::string>& thumbprints);

// The same for one certificate, 0 also when it is not there.
std::int32_t DeleteUserRootCertificate(const std::string& thumbprint);

// Adds an encoded (DER) certificate to CurrentUser\Root, replacing one with the same
// thumbprint: 0 or the Windows error. For tests and for whoever needs to put one back.
std::int32_t AddUserRootCertificate(const std::string& der);

}  // namespace quillfence
