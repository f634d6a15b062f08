#include "win/paths.h"

#include <windows.h>

#include <vector>

#include "win/text.h"

namespace quillfence {

std::string ExePath() {
  // The path may be longer than MAX_PATH and hold any character: the buffer grows until
  // the whole path fits (a cut path fills the buffer exactly).
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return Narrow(std::wstring_view(buffer.data(), length));
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string ExeFolder() {
  std::string path = ExePath();
  std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace quillfence
