// The INI reader's file access and its fall-back to the platform's own function for files
// outside the plain form; the parse is ini_parse.cpp's.
#include "settings/ini_file.h"

#include <windows.h>

#include <algorithm>

#include "win/text.h"
#include "win/unique.h"

namespace quillfence {
namespace {

// find gives npos when there is no NUL, and substr then keeps the whole text.
std::string_view CutAtNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// Each byte left after the NUL cut becomes one wide character through the fixed Windows-1252
// table, so names reach the wide platform call the same on every code page.
std::wstring BytesToWide(std::string_view bytes) {
  bytes = CutAtNul(bytes);
  std::wstring wide;
  wide.reserve(bytes.size());
  for (char byte : bytes) wide += Windows1252Char(static_cast<unsigned char>(byte));
  return wide;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  UniqueHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    // The invalid value is released so the holder does not try to close it.
    file.release();
    return false;
  }
  LARGE_INTEGER size{};
  // Files over 1 GiB are refused, which keeps every offset within the parse's 32-bit spans.
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      size.QuadPart > static_cast<LONGLONG>(1) << 30) {
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD read = 0;
    // At most 16 MiB per call, so each request fits a DWORD.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
    if (!::ReadFile(file.get(), bytes.data() + done, want, &read, nullptr)) return false;
    // A file that shrank since its size was taken ends the loop early; the resize below keeps only
    // the bytes read.
    if (read == 0) break;
    done += read;
  }
  bytes.resize(done);
  return true;
}

}  // namespace

IniFile IniFile::Load(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    return Unread(path);
  }
  return FromBytes(std::move(bytes), path);
}

std::string IniFile::Get(std::string_view section, std::string_view key,
                         std::string_view defaultText, std::size_t bufferSize) const {
  // A file outside the plain form is answered by the platform from its stored path.
  if (plain()) return Parsed(section, key, defaultText, bufferSize);
  return PlatformIniText(path(), section, key, defaultText, bufferSize);
}

std::string PlatformIniText(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view defaultText, std::size_t bufferSize) {
  // An empty buffer gives empty text without calling the platform.
  if (bufferSize == 0) return {};
  std::wstring buffer(bufferSize, L'\0');
  DWORD length = ::GetPrivateProfileStringW(BytesToWide(section).c_str(), BytesToWide(key).c_str(),
                                            BytesToWide(defaultText).c_str(), buffer.data(),
                                            static_cast<DWORD>(bufferSize), Widen(path).c_str());
  std::string bytes;
  bytes.reserve(length);
  // Characters the table has no byte for become '?'.
  for (DWORD i = 0; i < length && i < bufferSize; ++i) {
    int byte = Windows1252Byte(buffer[i]);
    bytes += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return bytes;
}

}  // namespace quillfence
