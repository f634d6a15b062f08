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
  return UndoAll({change}).front();
}

std::vector<std::int32_t> CertificateSource::UndoAll(
    const std::vector<PlaceChange>& changes) const {
  std::vector<std::int32_t> statuses(changes.size(), kCannotPutBack);
  std::vector<std::string> thumbprints;
  std::vector<std::size_t> asked;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (!changes[i].item || !changes[i].itemAdded) continue;
    thumbprints.push_back(changes[i].item->name);
    asked.push_back(i);
  }
  if (thumbprints.empty()) return statuses;
  const std::vector<std::int32_t> deleted = DeleteUserRootCertificates(thumbprints);
  for (std::size_t j = 0; j < asked.size(); ++j) {
    statuses[asked[j]] = deleted[j] == kCertificateNotFound ? kNothingToUndo : deleted[j];
  }
  return statuses;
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
