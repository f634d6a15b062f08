// Shell links (.lnk files) as the shortcut rows read and write them, through the shell's
// own IShellLinkW and IPersistFile: the target and arguments, and writing those two back
// while the link keeps everything else (icon, working folder, its other properties).
// Also the folders the shortcuts live in, and listing a folder's links with their stamps
// from the listing alone, so that an unchanged link is never opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/file_snapshot.h"

namespace quillfence {

struct LinkTarget {
  std::string target;  // UTF-8
  std::string arguments;
  std::string icon;  // the icon's file, for telling a browser's shortcut that lost its target
  std::string workingFolder;

  bool operator==(const LinkTarget&) const = default;
};

// The largest link file opened; a real one is a few kilobytes. A larger one is not read
// (ERROR_FILE_TOO_LARGE).
inline constexpr std::uint64_t kLinkMaxBytes = 1u << 20;
inline constexpr std::int32_t kLinkTooLarge = 223;

// 0, or the error (a Windows error, or an HRESULT) that kept the link from being read.
std::int32_t ReadShellLink(const std::string& path, LinkTarget& link);

// Sets the target and arguments of an existing link and saves it (a missing one is
// made). 0 or the error.
std::int32_t WriteShellLink(const std::string& path, const std::string& target,
                            const std::string& arguments);

// Makes a link with a target, arguments, icon and working folder (tests and tools).
std::int32_t MakeShellLink(const std::string& path, const std::string& target,
                           const std::string& arguments, const std::string& icon,
                           const std::string& workingFolder);

struct ListedLink {
  std::string path;
  FileStamp stamp;
  bool operator==(const ListedLink&) const = default;
};

// The most links one listing holds, whatever the folder holds: the names alone cost
// memory, and a listing is only names and stamps.
inline constexpr std::size_t kMostListedLinks = 100000;

// The .lnk files of a folder (and of its subfolders when subtree, at most a few levels
// and kMostListedLinks files), with stamps from the listing; in name order. cut: set when
// the folder held more than the listing took.
std::vector<ListedLink> ListLinks(const std::string& folder, bool subtree, bool* cut = nullptr);

struct ShortcutFolder {
  std::string path;
  bool subtree = false;
};

// The user's and the public Desktop, the user's and all users' Start Menu Programs (with
// subfolders), and Quick Launch with its pinned shortcuts (with subfolders).
std::vector<ShortcutFolder> SystemShortcutFolders();

}  // namespace quillfence
