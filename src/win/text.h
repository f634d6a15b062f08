// The program's one text form is UTF-8 in std::string; UTF-16 exists only at the calls
// into Windows. Lone surrogates, which the registry may hold, are carried through as
// their three-byte encoding so that what was read is written back unchanged.
//
// Cipher text is different: bytes 0-255 that mean nothing as text. Wherever it has to be
// stored as text it goes through one fixed byte table (Windows-1252), so that what is
// stored never depends on the machine's code page.
#pragma once

#include <string>
#include <string_view>

namespace quillfence {

// UTF-8 to UTF-16. A byte that starts no valid sequence becomes U+FFFD.
std::wstring Widen(std::string_view text);
// UTF-16 to UTF-8, lone surrogates included.
std::string Narrow(std::wstring_view text);

// Whether the bytes are a text Narrow could have produced.
bool IsUtf8(std::string_view bytes);

// Byte <-> character through the fixed Windows-1252 table; its five unassigned bytes
// stand for the control characters of the same number, as Windows maps them.
wchar_t Windows1252Char(unsigned char byte);
// The byte for a character, or -1 when the table has none.
int Windows1252Byte(wchar_t character);

// Cipher bytes as stored text (UTF-8), and back. A character the table does not hold
// (only a tampered store has one) becomes '?'.
std::string CipherToStored(std::string_view bytes);
std::string StoredToCipher(std::string_view text);

// Bytes that should be text: UTF-8 as they stand; anything else was written as
// Windows-1252 by an earlier build (a deciphered page of an old record, a database or
// list made from such text) and is read as such.
std::string Utf8OrWindows1252(std::string bytes);

// Outside text as it may be shown or logged: every character that would break a line,
// hide text or reorder it (control characters, line and paragraph separators, the
// direction marks, embeddings, overrides and isolates, zero-width and other invisible
// format characters, lone surrogates) is written as "<U+XXXX>"; a byte that starts no
// valid sequence as U+FFFD. Visible text is unchanged, and so is text already made
// visible.
std::string VisibleText(std::string_view text);

}  // namespace quillfence
