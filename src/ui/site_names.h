// The site of a web address: its host's registrable domain, by the public suffix list
// compiled into the program, so that a look-alike host shows whose it really is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillfence {

// The date of the compiled-in public suffix list ("2023-02-09").
const char* PublicSuffixListDate();

// The registrable domain of a host name: its public suffix and one label more
// ("www.google.com.search-results-secure.example" -> "search-results-secure.example").
// Letter case does not matter; a trailing dot is dropped. Empty when the host has none (an
// address in figures, a public suffix itself, a single label).
std::string RegistrableDomain(std::string_view host);

// The host of each web address in the text ("scheme://[user@]host[:port]..."), in order,
// each once.
std::vector<std::string> HostsIn(std::string_view text);

}  // namespace quillfence
