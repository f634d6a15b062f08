#include "places/extensions.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "places/json_text.h"

namespace quillfence {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Takes in the members of an ExtensionSettings object as the text is read, keeping only
// what decides the result: the key and URL of each member that forces an installation. A
// key given again drops what it gave before, so each member costs one copy of its key and
// one hash probe, whatever the text repeats. Identifiers are taken apart at the end.
class SettingsReader final : public JsonEvents {
 public:
  std::optional<std::vector<ForcedExtension>> Result() const {
    std::vector<ForcedExtension> forced;
    std::size_t bytes = 0;
    for (const Member& member : members_) {
      if (member.dropped) continue;
      std::string_view ids = *member.key;
      while (!ids.empty()) {
        std::size_t comma = ids.find(',');
        std::string_view id = Trim(ids.substr(0, comma));
        ids = comma == std::string_view::npos ? std::string_view() : ids.substr(comma + 1);
        if (id.empty()) continue;
        bytes += id.size() + member.url.size();
        if (forced.size() == kMaxForcedExtensions || bytes > kMaxForcedExtensionBytes) {
          return std::nullopt;
        }
        forced.push_back({std::string(id), member.url});
      }
    }
    return forced;
  }

  bool null() override { return Scalar(); }
  bool boolean(bool) override { return Scalar(); }
  bool number_integer(number_integer_t) override { return Scalar(); }
  bool number_unsigned(number_unsigned_t) override { return Scalar(); }
  bool number_float(number_float_t, const string_t&) override { return Scalar(); }
  bool binary(binary_t&) override { return Scalar(); }
  // A field that is not a string names nothing and leaves what an earlier one said.
  bool string(string_t& text) override {
    if (depth_ == 2 && inEntry_) {
      if (field_ == Field::kMode) {
        forced_ = text == "force_installed" || text == "normal_installed";
      } else if (field_ == Field::kUpdateUrl) {
        updateUrl_ = std::move(text);
      } else if (field_ == Field::kInstallUrl) {
        installUrl_ = std::move(text);
      }
    }
    return Scalar();
  }
  bool start_object(std::size_t) override {
    if (depth_ == 1) Begin(true);
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      key_ = std::move(name);
    } else if (depth_ == 2 && inEntry_) {
      field_ = name == "installation_mode" ? Field::kMode
               : name == "update_url"      ? Field::kUpdateUrl
               : name == "install_url"     ? Field::kInstallUrl
                                           : Field::kOther;
    }
    return true;
  }
  bool end_object() override { return End(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;
    if (depth_ == 1) Begin(false);
    ++depth_;
    return true;
  }
  bool end_array() override { return End(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
    return false;
  }

 private:
  enum class Field { kOther, kMode, kUpdateUrl, kInstallUrl };

  struct Member {
    const std::string* key;  // in latest_, which keeps it in place
    std::string url;
    bool dropped = false;
  };

  // A value that is not an object names nothing forced; at the root it is not settings.
  bool Scalar() {
    if (depth_ == 0) return false;
    if (depth_ == 1) {
      Begin(false);
      Finish();
    }
    return true;
  }

  bool End() {
    if (--depth_ == 1) Finish();
    return true;
  }

  void Begin(bool entry) {
    inEntry_ = entry;
    forced_ = false;
    field_ = Field::kOther;
    updateUrl_.clear();
    installUrl_.clear();
  }

  // The member under key_ is read: it replaces the key's earlier member.
  void Finish() {
    const bool forced = inEntry_ && forced_;
    inEntry_ = false;
    auto found = latest_.find(key_);
    if (found != latest_.end()) {
      members_[found->second].dropped = true;
      if (!forced) {
        latest_.erase(found);
        return;
      }
      found->second = members_.size();
    } else {
      if (!forced) return;
      found = latest_.emplace(std::move(key_), members_.size()).first;
    }
    members_.push_back(
        {&found->first, !updateUrl_.empty() ? std::move(updateUrl_) : std::move(installUrl_)});
  }

  std::size_t depth_ = 0;
  std::string key_;
  bool inEntry_ = false;
  bool forced_ = false;
  Field field_ = Field::kOther;
  std::string updateUrl_;
  std::string installUrl_;
  std::vector<Member> members_;
  // Each key that forces, with its latest member's place in members_.
  std::unordered_map<std::string, std::size_t> latest_;
};

}  // namespace

bool IsExtensionId(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

ForcedExtension ParseForcelistItem(std::string_view item) {
  std::size_t semicolon = item.find(';');
  ForcedExtension extension;
  extension.id = std::string(Trim(item.substr(0, semicolon)));
  if (semicolon != std::string_view::npos) {
    extension.updateUrl = std::string(Trim(item.substr(semicolon + 1)));
  }
  return extension;
}

std::optional<std::vector<ForcedExtension>> ForceInstalledExtensions(std::string_view json) {
  SettingsReader reader;
  if (!ReadJson(json, {kMaxExtensionSettingsBytes, kMaxExtensionSettingsDepth}, reader)) {
    return std::nullopt;
  }
  return reader.Result();
}

std::vector<ForcedExtension> AddedExtensions(const std::vector<ForcedExtension>& before,
                                             const std::vector<ForcedExtension>& after) {
  std::unordered_set<std::string> known;
  for (const ForcedExtension& extension : before) known.insert(extension.id);
  std::vector<ForcedExtension> added;
  for (const ForcedExtension& extension : after) {
    if (known.insert(extension.id).second) added.push_back(extension);
  }
  return added;
}

}  // namespace quillfence
