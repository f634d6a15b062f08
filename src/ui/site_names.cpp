/*
 * Finds registrable domains using public suffix rules compiled in as one newline-separated string,
 * and pulls host names out of free text. On first use the rules are split into three sets of views
 * into that string. RegistrableDomain matches a host's tails against those sets, starting from the
 * longest. HostsIn finds each "://" and cuts the host out of the authority that follows.
 */
#include "ui/site_names.h"

#include <algorithm>
#include <unordered_set>

namespace quillfence {

extern const char kPublicSuffixDate[];
extern const char kPublicSuffixRules[];

namespace {

struct SuffixRules {
  std::unordered_set<std::string_view> exact, wildcard, exception;
};

// The list as three sets: "a.b", "*.a.b" (kept as "a.b") and "!a.b" (kept as "a.b").
const SuffixRules& Rules() {
  // A function-local static, built on the first call; its views stay valid because the rule text
  // lives for the whole program.
  static const SuffixRules rules = [] {
    SuffixRules made;
    std::string_view all(kPublicSuffixRules);
    while (!all.empty()) {
      const std::size_t end = all.find('\n');
      std::string_view rule = all.substr(0, end);
      // The last rule needs no trailing newline, and empty lines are skipped below.
      all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
      if (rule.starts_with("!")) {
        made.exception.insert(rule.substr(1));
      } else if (rule.starts_with("*.")) {
        made.wildcard.insert(rule.substr(2));
      } else if (!rule.empty()) {
        made.exact.insert(rule);
      }
    }
    return made;
  }();
  return rules;
}

bool InFigures(std::string_view host) {
  if (host.starts_with("[")) return true;  // an IPv6 address
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

const char* PublicSuffixListDate() {
  return kPublicSuffixDate;
}

std::string RegistrableDomain(std::string_view hostName) {
  std::string host(hostName);
  // Only ASCII letters are lowered; every other byte passes through unchanged.
  std::transform(host.begin(), host.end(), host.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty() || InFigures(host) || host.find('.') == std::string::npos) return {};
  // The labels' starts, from the left; the suffix is the longest rule that matches, an
  // exception making its rule one label shorter, and "*" when none matches.
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '.') starts.push_back(i + 1);
  }
  const SuffixRules& rules = Rules();
  // When no rule matches, the last label is the suffix, so "a.b.zz" gives "b.zz".
  std::size_t suffixAt = starts.back();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::string_view tail = std::string_view(host).substr(starts[i]);
    if (rules.exception.count(tail)) {
      suffixAt = i + 1 < starts.size() ? starts[i + 1] : host.size();
      break;
    }
    if (rules.exact.count(tail)) {
      suffixAt = starts[i];
      break;
    }
    // A wildcard rule is stored as "b" for "*.b". It matches when the tail after this label is
    // "b", which makes this label part of the suffix.
    if (i + 1 < starts.size() &&
        rules.wildcard.count(std::string_view(host).substr(starts[i + 1]))) {
      suffixAt = starts[i];
      break;
    }
  }
  const auto suffix = std::find(starts.begin(), starts.end(), suffixAt);
  // Begin means the host is itself a suffix. End comes from an exception on the last label, which
  // leaves no label start for the suffix.
  if (suffix == starts.begin() || suffix == starts.end()) return {};
  return host.substr(*(suffix - 1));
}

std::vector<std::string> HostsIn(std::string_view text) {
  std::vector<std::string> hosts;
  std::size_t at = 0;
  while ((at = text.find("://", at)) != std::string_view::npos) {
    at += 3;
    std::size_t end = text.find_first_of("/?#\\ \t\r\n\"'|<>", at);
    std::string_view authority =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (const std::size_t user = authority.rfind('@'); user != std::string_view::npos) {
      authority.remove_prefix(user + 1);
    }
    if (authority.starts_with("[")) {
      const std::size_t close = authority.find(']');
      authority = authority.substr(0, close == std::string_view::npos ? close : close + 1);
    } else {
      authority = authority.substr(0, authority.find(':'));
    }
    std::string host(authority);
    // Duplicates are compared exactly as written, so hosts that differ only in letter case are
    // both kept.
    if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
      hosts.push_back(std::move(host));
    }
  }
  return hosts;
}

}  // namespace quillfence
