// Value names of the stored baseline record. Chosen once and never to be changed: stored
// records are found by them. Mostly control characters and characters above 127, so that
// they are not mistaken for ordinary settings; none of them is "Minimized" or a number.
#pragma once

namespace quillfence {

inline constexpr char kBaselineSavedValue[] =  // 19 characters
    "\x11\xa7\x03\xd2\x1b\xe9\x07\xb4\x16\x8a\x02\xf1\x1e\xa3\x05\xc8\x14\x9b\x0e";
inline constexpr char kSavedSearchPageValue[] =  // 16 characters
    "\x12\xb6\x04\xe3\x19\xd4\x06\xa5\x1c\xf7\x01\xc2\x15\x97\x0f\xe0";
inline constexpr char kSavedDefaultPageValue[] =  // 16 characters
    "\x13\xc5\x08\xf4\x1a\xb3\x0b\x96\x17\xe6\x03\xd1\x1d\xa8\x0c\xbf";
inline constexpr char kSavedStartPageValue[] =  // 15 characters
    "\x14\xd6\x09\xa2\x1f\xc4\x0a\xe7\x18\xb5\x04\xf3\x11\x99\x0d";
inline constexpr char kSavedBhoCountValue[] =  // 13 characters
    "\x15\xe5\x0c\xb1\x1c\xd7\x02\xa6\x1b\xf2\x07\xc3\x16";

// The accepted BHOs of the 32-bit registry view: their count, and entry i under the prefix
// followed by the decimal text of i. Records written before the guard watched that view
// lack the count; readers that predate it ignore both.
inline constexpr char kSavedBho32CountValue[] =  // 13 characters
    "\x16\xf4\x0d\xc2\x1d\xe8\x03\xb7\x1c\xa3\x08\xd4\x17";
inline constexpr char kSavedBho32EntryPrefix[] =  // 4 characters
    "\x17\xa5\x0e\xd3";

// Set when the record holds the entries of the switchable groups: a record of a build that
// did not watch them, or saved while they were not watched, lacks it.
inline constexpr char kSavedPoliciesValue[] = "\x16\x1dpolicies";

// The prefixes of the entries of the other rows, followed by a name of the row's own: one
// for a single place ("\x16\x1dhosts"), one for the rows of browsers' profiles and
// extensions ("\x16\x1eChrome\\prefs"). A row added later never takes over another's.
inline constexpr char kPlaceRecordPrefix[] = "\x16\x1d";
inline constexpr char kProfileRecordPrefix[] = "\x16\x1e";

}  // namespace quillfence
