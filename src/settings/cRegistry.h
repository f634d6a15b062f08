// Lists the subkeys of one registry key. Unlike the settings store it raises
// quillfence::Error (0x800469AA) on trouble; a key that cannot be opened is no trouble
// and simply lists nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/kept_key.h"
#include "settings/registry_location.h"
#include "settings/registry_view.h"

namespace quillfence {

class cRegistry {
 public:
  // 0x800469AA as the signed 32-bit error number.
  static constexpr std::int32_t kErrorNumber = static_cast<std::int32_t>(0x800469AAu);

  // Handle value of the root, e.g. -2147483646 (0x80000002) for HKEY_LOCAL_MACHINE.
  std::int32_t ClassKey() const { return classKey_; }
  void ClassKey(std::int32_t eKey) {
    if (eKey != classKey_) kept_.reset();
    classKey_ = eKey;
  }

  // Path below the root, parts separated by backslashes, no leading backslash.
  const std::string& SectionKey() const { return sectionKey_; }
  void SectionKey(std::string sSectionKey) {
    if (sSectionKey != sectionKey_) kept_.reset();
    sectionKey_ = std::move(sSectionKey);
  }

  // The registry view the key is listed in.
  RegistryView View() const { return view_; }
  void View(RegistryView view) {
    if (view != view_) kept_.reset();
    view_ = view;
  }

  // Replaces sSect with the subkey names in the registry's index order and sets
  // iSectCount to their number. Returns true; throws Error on a failure other than a
  // key that cannot be opened or a name that ends the listing.
  // The key stays open until the root, path or view changes, for a caller that lists the
  // same key at every tick.
  bool EnumerateSections(std::vector<std::string>& sSect, std::int32_t& iSectCount);

  // Root, path and view at once, from a key's location.
  void Location(const RegistryLocation& location);

  // Whether the last listing saw the key as it is: listed to its end, or found missing (a
  // key that does not exist has no subkeys). False when the key could not be read.
  bool Listed() const { return listed_; }
  // The registry's answer that ended the last listing: ERROR_NO_MORE_ITEMS (259) or
  // ERROR_FILE_NOT_FOUND (2) when listed, otherwise why it could not be.
  std::int32_t Status() const { return status_; }

 private:
  std::optional<KeptKey> kept_;
  std::int32_t classKey_ = 0;
  std::string sectionKey_;
  RegistryView view_ = RegistryView::kDefault;
  bool listed_ = false;
  std::int32_t status_ = 0;
};

}  // namespace quillfence
