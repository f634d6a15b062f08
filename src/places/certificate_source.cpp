/*
 * Reads the current user's trusted root certificates into keyed items, describes a changed item
 * for the alert, and undoes additions by deleting them from the store. Read writes each item's
 * text as labelled lines that Describe parses back, so the labels and their order must stay the
 * same in both. UndoAll sends the thumbprints of all added certificates in one delete and maps
 * each result back to its change.
 */
#include "places/certificate_source.h"

#include "engine/names.h"
#include "settings/certificate_store.h"

namespace quillfence {

std::optional<PlaceState> CertificateSource::Read(SourceReader& reader) const {
  std::vector<StoredCertificate> certificates;
  // A non-zero status from the store listing is reported to the reader and gives no state at all,
  // so no change is judged from a partial list.
  if (const std::int32_t status = ListUserRootCertificates(certificates); status != 0) {
    reader.Failed(status);
    return std::nullopt;
  }
  PlaceState state;
  for (const StoredCertificate& each : certificates) {
    // The thumbprint is the item's name, its key in the keyed state; the text ends with the
    // labelled lines Describe searches for.
    state.items.push_back(
        {each.thumbprint, "Subject: " + each.subject + "\nIssuer: " + each.issuer +
                              "\nValid: " + each.notBefore + " to " + each.notAfter +
                              "\nSHA-1 thumbprint: " + each.thumbprint});
  }
  return state;
}

namespace {

// The text after `label` up to the next line break, from the item text the read made.
std::string LineAfter(const std::string& text, const std::string& label, std::size_t from = 0) {
  // When no line break follows, the npos length makes substr take the rest of the text; a missing
  // label gives an empty string.
  const std::size_t at = text.find(label, from);
  if (at == std::string::npos) return {};
  const std::size_t start = at + label.size();
  return text.substr(start, text.find('\n', start) - start);
}

}  // namespace

void CertificateSource::Describe(PlaceChange& change, const PlaceState&, const PlaceState&) const {
  // Nothing in a certificate is a page the spyware databases know.
  if (!change.item) return;
  const std::string& text = change.item->text;
  // The guard's own lines are found from the end: a subject or issuer may hold line breaks.
  const std::size_t valid = text.rfind("\nValid: ");
  // For "Subject: CN=A\nIssuer: CN=B\nValid: x to y\n..." the subject is "CN=A", the text between
  // its 9-character label and the issuer line.
  const std::size_t issuer = text.rfind("\nIssuer: ", valid);
  const std::size_t subjectEnd = issuer != std::string::npos ? issuer : valid;
  const bool labelled = text.rfind("Subject: ", 0) == 0 && subjectEnd != std::string::npos;
  // 9 is the length of "Subject: " and of "\nIssuer: "; text without the expected labels is shown
  // whole as the subject.
  const std::string subject = labelled ? text.substr(9, subjectEnd - 9) : text;
  const bool added = change.itemAdded;
  change.title = "Your trusted root certificates";
  change.fields = {
      {"Subject", subject, added},
      {"Issuer", issuer == std::string::npos || valid == std::string::npos
                     ? std::string()
                     : text.substr(issuer + 9, valid - issuer - 9)},
      {"Thumbprint", change.item->name, false, true},
      {"Valid", valid == std::string::npos ? std::string() : LineAfter(text, "\nValid: ", valid)},
  };
  change.yesDoes = added ? "YES deletes the certificate from your root certificates."
                         : "YES cannot put a removed certificate back: NO accepts it.";
}

std::int32_t CertificateSource::Undo(const PlaceChange& change) const {
  // A single change goes through the batch path, so both give the same status for it.
  return UndoAll({change}).front();
}

std::vector<std::int32_t> CertificateSource::UndoAll(
    const std::vector<PlaceChange>& changes) const {
  // Every change starts as kCannotPutBack; only added certificates are sent for deletion.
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
    // The results are read in the order the thumbprints were passed; a certificate already gone
    // counts as nothing left to undo.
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
