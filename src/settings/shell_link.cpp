/*
 * Reads, writes and makes .lnk shell links through the shell's link object, and lists link files
 * from folder listings without opening them. Each link call opens COM for its own length, creates
 * the link object with its IPersistFile side, and then either loads the file and copies its texts
 * out or sets texts and saves. ReadShellLink checks the file's stamp before COM is touched, and
 * WriteShellLink loads an existing link first so that only its target and arguments change.
 * Failures come back as the Windows error code where an HRESULT wraps one, otherwise as the
 * HRESULT.
 */
#include "settings/shell_link.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>

#include "win/text.h"

namespace quillfence {
namespace {

// COM for the calling thread for the length of one call; a thread that has it already
// in another apartment kind keeps it.
class ComScope {
 public:
  // S_OK and S_FALSE (COM already open on this thread in the same kind) both succeed, and each
  // needs its own CoUninitialize. RPC_E_CHANGED_MODE, from a thread already in the multithreaded
  // apartment, fails, so nothing is undone and the calls run in that thread's apartment.
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

// Holds one interface reference and releases it once; copies are deleted so that two holders never
// release the same pointer. put hands the slot to a creating call, whose reference this holder
// then owns.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (pointer_) pointer_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return pointer_; }
  T* get() const { return pointer_; }
  void** put() { return reinterpret_cast<void**>(&pointer_); }

 private:
  T* pointer_ = nullptr;
};

// Example: E_ACCESSDENIED is 0x80070005, of facility FACILITY_WIN32, so it gives 5, the same code
// as kAccessDenied.
std::int32_t Code(HRESULT result) {
  // A Windows error wrapped in an HRESULT is given as itself, so that a refused access is
  // the same code as anywhere else.
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return HRESULT_CODE(result);
  return static_cast<std::int32_t>(result);
}

HRESULT OpenLink(ComPtr<IShellLinkW>& link, ComPtr<IPersistFile>& file) {
  HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, link.put());
  if (FAILED(result)) return result;
  return link->QueryInterface(IID_IPersistFile, file.put());
}

// Adds the folder's links to out, then, when subtree, its subfolders in sorted order, each one
// level deeper. Once any call sets cut, it stays set.
void ListInto(const std::wstring& folder, bool subtree, int depth, std::vector<ListedLink>& out,
              bool& cut) {
  // The given folder is depth 0. Folders at depth 6 are still listed, but their own subfolders are
  // not entered; they only set cut.
  constexpr int kDeepest = 6;
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> folders;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder) {
      // Links to folders elsewhere (junctions) are not followed.
      if (subtree && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        folders.push_back(folder + L"\\" + name);
      }
      continue;
    }
    // The suffix is compared without case, so "App.LNK" is listed; a name under four characters
    // cannot end in ".lnk".
    if (name.size() < 4 || _wcsicmp(name.c_str() + name.size() - 4, L".lnk") != 0) continue;
    // Checked before adding, so out never grows past the limit. The link that meets a full list
    // sets cut and ends this folder's listing, and each subfolder still visited stops at its first
    // link the same way.
    if (out.size() >= kMostListedLinks) {
      cut = true;
      break;
    }
    ListedLink link;
    link.path = Narrow(folder + L"\\" + name);
    link.stamp.exists = true;
    // Size and write time are joined from the find data's 32-bit halves, so the file is never
    // opened: high 1 and low 0 give 4294967296.
    link.stamp.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    link.stamp.writeTime = (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                           data.ftLastWriteTime.dwLowDateTime;
    out.push_back(std::move(link));
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  if (depth >= kDeepest) {
    cut = cut || !folders.empty();
    return;
  }
  std::sort(folders.begin(), folders.end());
  for (const std::wstring& each : folders) ListInto(each, subtree, depth + 1, out, cut);
}

// KF_FLAG_DONT_VERIFY gives the path even when the folder does not exist. Any failure gives an
// empty text, and the buffer is freed on either branch.
std::string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string text;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) {
    text = Narrow(path);
  }
  ::CoTaskMemFree(path);
  return text;
}

}  // namespace

// The stamp checks come before COM, so a missing file, a folder or a file over kLinkMaxBytes costs
// no link object.
std::int32_t ReadShellLink(const std::string& path, LinkTarget& link) {
  const FileStamp stamp = StampOf(path);
  if (!stamp.exists) return ERROR_FILE_NOT_FOUND;
  if (stamp.folder) return ERROR_ACCESS_DENIED;
  if (stamp.size > kLinkMaxBytes) return kLinkTooLarge;
  ComScope com;
  ComPtr<IShellLinkW> shell;
  ComPtr<IPersistFile> file;
  HRESULT result = OpenLink(shell, file);
  if (SUCCEEDED(result)) result = file->Load(Widen(path).c_str(), STGM_READ);
  if (FAILED(result)) return Code(result);
  // 32768 wide characters holds the longest path Windows allows; each text is read up to the first
  // NUL the getter wrote.
  std::wstring text(32768, L'\0');
  // The raw path: environment variables stay as the link holds them.
  result = shell->GetPath(text.data(), static_cast<int>(text.size()), nullptr, SLGP_RAWPATH);
  if (FAILED(result)) return Code(result);
  link.target = Narrow(text.c_str());
  if (link.target.find('?') != std::string::npos) {
    // A '?' is no character of a path: the link's text was narrowed on the way (a link
    // reader that keeps its path in the ANSI code page). Its item list names the target
    // in full.
    PIDLIST_ABSOLUTE items = nullptr;
    if (SUCCEEDED(shell->GetIDList(&items)) && items) {
      std::wstring full(32768, L'\0');
      if (::SHGetPathFromIDListEx(items, full.data(), static_cast<DWORD>(full.size()), 0)) {
        link.target = Narrow(full.c_str());
      }
      ::CoTaskMemFree(items);
    }
  }
  // The buffer is refilled with NULs before each getter, so a getter that writes nothing leaves an
  // empty text and not the previous one's.
  text.assign(32768, L'\0');
  result = shell->GetArguments(text.data(), static_cast<int>(text.size()));
  if (FAILED(result)) return Code(result);
  link.arguments = Narrow(text.c_str());
  text.assign(32768, L'\0');
  int index = 0;
  // Icon and working folder are optional: if they fail to read they stay empty and the read still
  // succeeds, whereas a failing target or arguments getter returns its error. The icon's index is
  // read but not kept.
  link.icon.clear();
  if (SUCCEEDED(shell->GetIconLocation(text.data(), static_cast<int>(text.size()), &index))) {
    link.icon = Narrow(text.c_str());
  }
  text.assign(32768, L'\0');
  link.workingFolder.clear();
  if (SUCCEEDED(shell->GetWorkingDirectory(text.data(), static_cast<int>(text.size())))) {
    link.workingFolder = Narrow(text.c_str());
  }
  return 0;
}

std::int32_t WriteShellLink(const std::string& path, const std::string& target,
                            const std::string& arguments) {
  ComScope com;
  ComPtr<IShellLinkW> shell;
  ComPtr<IPersistFile> file;
  HRESULT result = OpenLink(shell, file);
  if (FAILED(result)) return Code(result);
  const std::wstring wide = Widen(path);
  // Only an existing file is loaded, read-write, so its icon, working folder and other properties
  // are saved back unchanged. A missing one is saved as a new link with only a target and
  // arguments.
  if (StampOf(path).exists) {
    result = file->Load(wide.c_str(), STGM_READWRITE);
    if (FAILED(result)) return Code(result);
  }
  result = shell->SetPath(Widen(target).c_str());
  if (SUCCEEDED(result)) result = shell->SetArguments(Widen(arguments).c_str());
  if (SUCCEEDED(result)) result = file->Save(wide.c_str(), TRUE);
  return FAILED(result) ? Code(result) : 0;
}

std::int32_t MakeShellLink(const std::string& path, const std::string& target,
                           const std::string& arguments, const std::string& icon,
                           const std::string& workingFolder) {
  ComScope com;
  ComPtr<IShellLinkW> shell;
  ComPtr<IPersistFile> file;
  HRESULT result = OpenLink(shell, file);
  if (SUCCEEDED(result)) result = shell->SetPath(Widen(target).c_str());
  if (SUCCEEDED(result)) result = shell->SetArguments(Widen(arguments).c_str());
  // An empty icon or working folder leaves that part unset; the icon index is always 0.
  if (SUCCEEDED(result) && !icon.empty()) result = shell->SetIconLocation(Widen(icon).c_str(), 0);
  if (SUCCEEDED(result) && !workingFolder.empty()) {
    result = shell->SetWorkingDirectory(Widen(workingFolder).c_str());
  }
  if (SUCCEEDED(result)) result = file->Save(Widen(path).c_str(), TRUE);
  return FAILED(result) ? Code(result) : 0;
}

std::vector<ListedLink> ListLinks(const std::string& folder, bool subtree, bool* cut) {
  std::vector<ListedLink> links;
  bool wasCut = false;
  ListInto(Widen(folder), subtree, 0, links, wasCut);
  if (cut) *cut = wasCut;
  return links;
}

// Known folders with no path are left out. The two Desktops are listed without subfolders and the
// rest with them, in this fixed order.
std::vector<ShortcutFolder> SystemShortcutFolders() {
  std::vector<ShortcutFolder> folders;
  auto add = [&](const std::string& path, bool subtree) {
    if (!path.empty()) folders.push_back({path, subtree});
  };
  add(KnownFolder(FOLDERID_Desktop), false);
  add(KnownFolder(FOLDERID_PublicDesktop), false);
  add(KnownFolder(FOLDERID_Programs), true);
  add(KnownFolder(FOLDERID_CommonPrograms), true);
  const std::string appData = KnownFolder(FOLDERID_RoamingAppData);
  if (!appData.empty()) {
    // Quick Launch itself, and its User Pinned\TaskBar and ImplicitAppShortcuts below it.
    add(appData + "\\Microsoft\\Internet Explorer\\Quick Launch", true);
  }
  return folders;
}

}  // namespace quillfence
