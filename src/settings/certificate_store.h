// The current user's trusted root certificates, through the CryptoAPI's certificate store
// functions: what each one is, and deleting one by its SHA-1 thumbprint. A certificate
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

// Deletes the certificate with the thumbprint from CurrentUser\Root. 0 also when it is
// not there; otherwise the Windows error (Windows may ask the user, who may refuse).
std::int32_t DeleteUserRootCertificate(const std::string& thumbprint);

// Adds an encoded (DER) certificate to CurrentUser\Root, replacing one with the same
// thumbprint: 0 or the Windows error. For tests and for whoever needs to put one back.
std::int32_t AddUserRootCertificate(const std::string& der);

}  // namespace quillfence
