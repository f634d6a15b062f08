// Fixed names and texts of the protection engine: its own key, what a missing value reads
// as, the spyware databases, and the log messages of every row alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillfence {

inline constexpr char kSettingsKey[] =
    "SOFTWARE\\Quillfence\\Settings\\{5713482-KQW-93620457-TR-CF318E2}";
inline constexpr char kMinimizedValue[] = "Minimized";

// What a missing value reads as, and what missing class information shows.
inline constexpr char kNone[] = "<none>";
inline constexpr char kNotAvailable[] = "n/a";

// The spyware databases, numbered as they are loaded and their dates shown.
enum class DatabaseKind { kDefault = 0, kSearch = 1, kHome = 2, kBho = 3, kExtension = 4 };

inline constexpr char kSpywareLinePrefix[] =
    "This new setting has been identified as a part of the spyware: ";

// Appended to a log message when the undo it reports could not be written, before the
// error in words (ErrorWords) and a closing parenthesis.
inline constexpr char kFailedSuffix[] = " - FAILED (";
// Appended to a failed undo's log line when the file asked about was deleted, replaced,
// moved away or made a link between the question and the answer: nothing was written, and
// the place is read again.
inline constexpr char kFileSwappedNote[] =
    " - the file is no longer the one asked about; nothing written, read again";
// Appended when the file asked about is a link or junction: nothing is written through it.
inline constexpr char kFileIsLinkNote[] = " - the file is a link; nothing written through it";
// Appended to a failed undo's log line when another program held the file.
inline constexpr char kHeldElsewhereNote[] =
    " - another program holds the file; asked again once it lets go";
// Appended to a log message when the place already was as the undo would leave it: the
// item had gone, or was back, by another hand, and nothing was written.
inline constexpr char kNothingToUndoSuffix[] = " - nothing to undo, already changed back";

// A question about several items of a place shows how many and the first kItemsShown:
// "3 added: a, b, c", "5,000 added (first 5 shown): a, b, c, d, e". `verb` is "added" or
// "removed".
inline constexpr std::size_t kItemsShown = 5;
std::string ItemsText(std::size_t count, const char* verb, const std::vector<std::string>& shown);
// Appended to the log message of an answer about several items: " (5,000 items)".
std::string ItemsSuffix(std::size_t count);
// 5000 as "5,000".
std::string GroupedNumber(std::size_t number);

// Appended to the log message of a NO whose answer could not be stored: the change is
// accepted for this run, and asked about again at the next start.
inline constexpr char kNotStoredSuffix[] = " - answer NOT STORED (";
inline constexpr char kNotStoredEnd[] = ") - asked again at the next start";
// Logged when the record could not be written at another time (the first start, after a
// newly watched place was taken as accepted, the policy option).
inline constexpr char kLogRecordNotStored[] = " - Stored record could not be written (";
// Logged when the record was deleted while the guard ran, and written again from memory.
inline constexpr char kLogRecordRestored[] =
    " - Stored record was deleted - written again from memory";

// Appended to the log line of a change that the organisation's lists of allowed values
// allow (no question was asked), and of a change its managed answer decided.
inline constexpr char kAllowedByPolicySuffix[] = " - allowed by your organization (not asked)";
inline constexpr char kManagedAnswerSuffix[] = " - answered by your organization (not asked)";

// A watched place that cannot be read (the registry refused it, or another failure) is no
// change: the log says so once, with the Windows error, and once more when it can be read
// again; meanwhile the main window shows that the protection is partial.
std::string UnreadableMessage(const std::string& place, std::int32_t status);
std::string ReadableAgainMessage(const std::string& place);

}  // namespace quillfence
