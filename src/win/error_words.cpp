#include "win/error_words.h"

#include <windows.h>

#include <cstdio>

#include "win/text.h"

namespace quillfence {
namespace {

// A message as FormatMessage gives it: its line breaks made spaces, the trailing full
// stop and breaks removed. Empty when the source has no message for the number.
std::string MessageFrom(DWORD flags, HMODULE module, DWORD number) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      ::FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                       module, number, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", buffer ? length : 0);
  if (buffer) ::LocalFree(buffer);
  for (wchar_t& c : text) {
    if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
  }
  // An NTSTATUS message begins with its title in braces: "{Access Denied} A process ...".
  if (!text.empty() && text.front() == L'{') {
    const std::size_t close = text.find(L'}');
    if (close != std::wstring::npos && close + 1 < text.size()) text.erase(0, close + 1);
  }
  while (!text.empty() && (text.back() == L' ' || text.back() == L'.')) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && text[start] == L' ') ++start;
  text.erase(0, start);
  std::wstring single;
  for (wchar_t c : text) {
    if (c == L' ' && !single.empty() && single.back() == L' ') continue;
    single += c;
  }
  return Narrow(single);
}

std::string SystemMessage(DWORD number) {
  return MessageFrom(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, number);
}

// CryptoAPI's errors that its use here can give, for a system without their messages.
struct KnownError {
  DWORD number;
  const char* words;
};
constexpr KnownError kCryptoErrors[] = {
    {0x80090003u, "Bad key"},
    {0x80090004u, "Bad length"},
    {0x80090005u, "Bad data"},
    {0x80090006u, "Invalid signature"},
    {0x8009000Du, "Key does not exist"},
    {0x8009000Fu, "Object already exists"},
    {0x80090016u, "Keyset does not exist"},
    {0x80092004u, "Cannot find object or property"},
};

using RtlNtStatusToDosErrorFunction = ULONG(WINAPI*)(LONG);

}  // namespace

std::string ErrorMeaning(std::int32_t status) {
  const DWORD number = static_cast<DWORD>(status);
  switch (number) {
    case kErrorTooLarge:
      return "The file is larger than the guard reads";
    case kErrorFileSwapped:
      return "The file was replaced, moved or deleted since it was asked about";
    case kErrorFileIsLink:
      return "The file is a link";
    case kErrorTooMany:
      return "The folder holds more files than the guard reads";
    case kErrorNotSealed:
      return "The guard's kept copy does not carry its seal, or holds another state";
    default:
      break;
  }
  if (std::string text = SystemMessage(number); !text.empty()) return text;
  for (const KnownError& known : kCryptoErrors) {
    if (known.number == number) return known.words;
  }
  // An HRESULT that carries a Windows error.
  if ((number & 0xFFFF0000u) == 0x80070000u) return SystemMessage(number & 0xFFFFu);
  // A warning or an error NTSTATUS (not a customer's): ntdll's own messages, or the
  // Windows error it stands for.
  if (status < 0 && (number & 0x20000000u) == 0) {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll) {
      if (std::string text = MessageFrom(FORMAT_MESSAGE_FROM_HMODULE, ntdll, number);
          !text.empty()) {
        return text;
      }
      auto toDos = reinterpret_cast<RtlNtStatusToDosErrorFunction>(
          reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
      if (toDos) {
        const ULONG dos = toDos(static_cast<LONG>(number));
        // ERROR_MR_MID_NOT_FOUND: ntdll knows no Windows error for it.
        if (dos != ERROR_MR_MID_NOT_FOUND && dos != number) return SystemMessage(dos);
      }
    }
  }
  return {};
}

std::string ErrorWords(std::int32_t status) {
  char number[16];
  if (status < 0) {
    std::snprintf(number, sizeof number, "0x%08lX",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(status)));
  } else {
    std::snprintf(number, sizeof number, "%ld", static_cast<long>(status));
  }
  std::string text = std::string("error ") + number;
  if (const std::string meaning = ErrorMeaning(status); !meaning.empty()) text += ": " + meaning;
  return text;
}

}  // namespace quillfence
