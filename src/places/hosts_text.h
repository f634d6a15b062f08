// The hosts file decoded from its bytes and edited line by line, with no file access.
#pragma once

#include <string>
#include <vector>

#include "settings/registry_values.h"

namespace quillfence {

// The hosts file's bytes as UTF-8 text: UTF-16 (either order, with its mark, or little
// endian without one), UTF-8 with or without its mark, otherwise Windows-1252.
std::string HostsText(const std::string& bytes);

// Between the lines of one name in its item's text.
inline constexpr char kHostsLineSeparator[] = ", ";

// The entries of a hosts file's text, by host name (lower case), in the order of each
// name's first line; a name's text holds all its lines.
std::vector<NamedValue> HostsEntries(const std::string& text);

// How a hosts file's text is stored, so that an edit writes it back alike.
enum class HostsEncoding { kPlain, kUtf8Mark, kUtf16Le, kUtf16LeMark, kUtf16BeMark };
HostsEncoding HostsEncodingOf(const std::string& bytes);
std::string EncodeHosts(const std::string& text, HostsEncoding encoding);

// A text's lines, without their ends (LF, or CR LF).
std::vector<std::string> SplitHostsLines(const std::string& text);

// Puts one name's lines back as they were accepted (`old`, its item's text then): a line
// of the name whose address was accepted stays as written; the name comes off every other
// line (a line left with neither names nor comment goes); an accepted address no line
// holds any more gets its line back where the first line taken off stood, or at the end.
// Lines of other names are not touched. False when the lines already were as accepted.
bool PutBackHost(std::vector<std::string>& lines, const std::string& host, const std::string& old);

}  // namespace quillfence
