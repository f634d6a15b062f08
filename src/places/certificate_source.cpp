#include "places/certificate_source.h"

#include "engine/names.h"
#include "settings/certificate_store.h"

namespace quillfence {

std::optional<PlaceState> CertificateSource::Read(SourceReader& reader) const {
  std::vector<StoredCertificate> certificates;
  if (const std::int32_t status = ListUserRootCertificates(certificates); status != 0) {
    reader.Failed(status);
    return std::nullopt;
  }
  PlaceState state;
  for (const StoredCertificate& each : certificates) {
    state.items.push_back(
        {each.thumbprint, "Subject: " + each.subject + "\nIssuer: " + each.issuer +
                              "\nValid: " + each.notBefore + " to " + each.notAfter +
                              "\nSHA-1 thumbprint: " + each.thumbprint});
  }
  return state;
}

void CertificateSource::Describe(PlaceChange&, const PlaceState&, const PlaceState&) const {
  // Nothing in a certificate is a page the spyware databases know.
}

std::int32_t CertificateSource::Undo(const PlaceChange& change) const {
  if (!change.item || !change.itemAdded) return kCannotPutBack;
  return DeleteUserRootCertificate(change.item->name);
}

std::vector<WatchedKey> CertificateSource::Watch() const {
  // A certificate is a subkey of its own, named by its thumbprint.
  return {{{RegistryRoot::kCurrentUser,
            "Software\\Microsoft\\SystemCertificates\\Root\\Certificates", RegistryView::kDefault},
           false}};
}

std::string CertificateSource::Name() const {
  return "the user's root certificates";
}

}  // namespace quillfence
