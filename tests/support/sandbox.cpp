/*
 * Isolates tests from the real registry and file system, and gives them registry helpers that
 * bypass the code under test. RegistrySandbox builds uniquely named scratch user and machine keys
 * under the real HKEY_CURRENT_USER and seeds the machine key. Only then does it override both
 * predefined roots for this process, until it is destroyed. TempDir makes and removes a uniquely
 * named temporary folder. The raw helpers map paths, names and string data byte by byte through
 * the Windows-1252 table, and string types travel as UTF-16. Helpers taking a Where open a
 * CallerTrace first, so their failures name the calling line.
 */
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "win/text.h"

namespace quillfence::test {
namespace {

// Shared by every sandbox and folder in the process, and atomic, so two made at once still get
// different numbers.
std::atomic<int> counter{0};

// Gives names such as "4120_3_987654": the process id separates concurrent test processes, and the
// counter separates names made within one tick.
std::string UniqueSuffix() {
  return std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(::GetTickCount());
}

}  // namespace

RegistrySandbox::RegistrySandbox() {
  // A run under another code page says which; a LANG that did not take would otherwise
  // pass silently as a second Western run.
  if (const char* expected = std::getenv("QF_EXPECT_ACP")) {
    // Example: QF_EXPECT_ACP=1251 on a system whose ANSI code page is 1252 records a failure, but
    // the sandbox is still built.
    EXPECT_EQ(::GetACP(), static_cast<UINT>(std::atoi(expected))) << "ANSI code page of this run";
  }
  path_ = "Software\\QuillfenceTestSandbox\\" + UniqueSuffix();
  // Open the scratch keys before any override so they live in the real hive.
  ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  // With the overrides reset above, these keys are created in the real hive. The handles kept in
  // user_ and machine_ later become the override targets.
  LONG status = ::RegCreateKeyExA(HKEY_CURRENT_USER, (path_ + "\\user").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, user_.put(), nullptr);
  if (status != ERROR_SUCCESS) ADD_FAILURE() << "sandbox user key: " << status;
  status = ::RegCreateKeyExA(HKEY_CURRENT_USER, (path_ + "\\machine").c_str(), 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, machine_.put(), nullptr);
  if (status != ERROR_SUCCESS) ADD_FAILURE() << "sandbox machine key: " << status;
  // The CryptoAPI finds its providers under the machine key: give the scratch machine key
  // a copy, so that a provider can be acquired while the sandbox is in place.
  const char* cryptography = "Software\\Microsoft\\Cryptography";
  UniqueHkey copy;
  if (::RegCreateKeyExA(machine_.get(), cryptography, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        copy.put(), nullptr) == ERROR_SUCCESS) {
    // HKEY_LOCAL_MACHINE still means the real machine key here, because its override is not yet
    // set.
    status = ::RegCopyTreeA(HKEY_LOCAL_MACHINE, cryptography, copy.get());
    if (status != ERROR_SUCCESS) ADD_FAILURE() << "copy of the provider registration: " << status;
  }
  // A 64-bit machine keeps the 32-bit view of SOFTWARE in this subkey. The registry
  // separates the two views below a key only once the subkey exists, so the scratch
  // machine gets it as every real one has it.
  UniqueHkey view32;
  // The overrides below come last, so that every step above still reaches the real roots.
  status = ::RegCreateKeyExA(machine_.get(), "SOFTWARE\\Wow6432Node", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, view32.put(), nullptr);
  if (status != ERROR_SUCCESS) ADD_FAILURE() << "sandbox 32-bit view: " << status;
  ::RegOverridePredefKey(HKEY_CURRENT_USER, user_.get());
  ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_.get());
}

// The overrides are removed first, so that RegDeleteTreeA below resolves HKEY_CURRENT_USER to the
// real hive, where path_ lives.
RegistrySandbox::~RegistrySandbox() {
  ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  user_.reset();
  machine_.reset();
  ::RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
}

TempDir::TempDir() {
  char base[MAX_PATH];
  ::GetTempPathA(MAX_PATH, base);
  // GetTempPathA returns the folder with a trailing backslash, so the name is appended directly.
  path_ = std::string(base) + "qftest_" + UniqueSuffix();
  ::CreateDirectoryA(path_.c_str(), nullptr);
}

namespace {

// Removes a folder with everything below it (fixtures of browser profiles are trees).
void RemoveTree(const std::wstring& path) {
  // Deletes depth first: files and emptied subfolders go before the folder itself is removed.
  // Failures are ignored.
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring full = path + L"\\" + name;
      ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        ::DeleteFileW(full.c_str());
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

TempDir::~TempDir() {
  RemoveTree(std::wstring(path_.begin(), path_.end()));
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(File(name), std::ios::binary);
  out << content;
}

void RenameOverKeepingTime(const std::string& made, const std::string& path, Where where) {
  CallerTrace trace(where);
  FILETIME time{};
  {
    // The inner scope closes both handles before the move. `made` is opened without sharing, and a
    // handle still open on it would make MoveFileExA fail.
    UniqueFile old(::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(old) << path;
    // Only the last write time is read and later set. Creation and access times are left alone.
    ASSERT_TRUE(::GetFileTime(old.get(), nullptr, nullptr, &time));
    UniqueFile file(
        ::CreateFileA(made.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file) << made;
    ASSERT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &time));
  }
  ASSERT_TRUE(::MoveFileExA(made.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
}

LockedKey::LockedKey(HKEY root, const std::string& path, Where where) {
  CallerTrace trace(where);
  CreateKey(root, path);
  // The handle has WRITE_DAC only. If opening fails, key_ stays empty and SetDacl changes nothing.
  EXPECT_EQ(::RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, key_.put()), ERROR_SUCCESS) << path;
  // An ACL initialized to just its header holds no entries, and an empty DACL denies every access
  // request.
  ACL acl;
  ::InitializeAcl(&acl, sizeof acl, ACL_REVISION);
  SetDacl(&acl);
}

LockedKey::~LockedKey() {
  // Restores access before the handle closes, so that the key can be opened and deleted
  // afterwards.
  Allow();
}

// A null ACL with the DACL marked present means no restriction, which gives everyone full access.
// An empty ACL gives nobody any access.
void LockedKey::SetDacl(ACL* acl) {
  if (!key_) return;
  SECURITY_DESCRIPTOR sd;
  ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  EXPECT_EQ(::RegSetKeySecurity(key_.get(), DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
}

namespace {

// Raw names and texts are bytes as a Western system stores them: each byte through the
// fixed Windows-1252 table, whatever the code page of the test run.
std::wstring Bytes1252(const std::string& bytes) {
  std::wstring wide;
  // One wchar_t per byte: 0x41 becomes L'A' and 0x80 becomes U+20AC, whatever the code page of the
  // run.
  for (char byte : bytes) wide += Windows1252Char(static_cast<unsigned char>(byte));
  return wide;
}

std::string From1252(std::wstring_view wide) {
  std::string bytes;
  for (wchar_t c : wide) {
    // Characters the table has no byte for come back as '?', so such text does not survive a round
    // trip.
    int byte = Windows1252Byte(c);
    bytes += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return bytes;
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

}  // namespace

void SetRawValue(HKEY root, const std::string& key, const std::string& name, DWORD type,
                 const std::string& bytes, REGSAM view, Where where) {
  CallerTrace trace(where);
  UniqueHkey handle;
  LONG status = ::RegCreateKeyExW(root, Bytes1252(key).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS | view, nullptr, handle.put(), nullptr);
  ASSERT_EQ(status, ERROR_SUCCESS) << key;
  std::wstring text = Bytes1252(bytes);
  const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
  DWORD size = static_cast<DWORD>(bytes.size());
  // String types are stored as UTF-16 with no terminator added: the bytes "ab\0" become 6 bytes of
  // data, so callers append the NUL they want stored.
  if (IsStringType(type)) {
    data = reinterpret_cast<const BYTE*>(text.data());
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  }
  status = ::RegSetValueExW(handle.get(), Bytes1252(name).c_str(), 0, type, data, size);
  handle.reset();
  ASSERT_EQ(status, ERROR_SUCCESS) << key << " " << name;
}

bool GetRawValue(HKEY root, const std::string& key, const std::string& name, DWORD* type,
                 std::string* bytes, REGSAM view) {
  UniqueHkey handle;
  if (::RegOpenKeyExW(root, Bytes1252(key).c_str(), 0, KEY_QUERY_VALUE | view, handle.put()) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD size = 0;
  std::wstring wideName = Bytes1252(name);
  // The first query only sizes the value. A missing value leaves bytes untouched and returns
  // false.
  LONG status = ::RegQueryValueExW(handle.get(), wideName.c_str(), nullptr, type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    bytes->assign(size, '\0');
    status = ::RegQueryValueExW(handle.get(), wideName.c_str(), nullptr, type,
                                reinterpret_cast<BYTE*>(bytes->data()), &size);
    bytes->resize(size);
    if (status == ERROR_SUCCESS && IsStringType(*type)) {
      // Example: 6 bytes read as 3 wchar_t, a stored NUL included, and map back to 3 bytes. An odd
      // last byte is dropped.
      std::wstring wide(bytes->size() / sizeof(wchar_t), L'\0');
      std::memcpy(wide.data(), bytes->data(), wide.size() * sizeof(wchar_t));
      *bytes = From1252(wide);
    }
  }
  return status == ERROR_SUCCESS;
}

void SetTextValue(HKEY root, const std::string& key, const std::string& name,
                  const std::wstring& text) {
  UniqueHkey handle;
  ASSERT_EQ(::RegCreateKeyExW(root, Widen(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              handle.put(), nullptr),
            ERROR_SUCCESS)
      << key;
  LONG status = ::RegSetValueExW(handle.get(), Widen(name).c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ASSERT_EQ(status, ERROR_SUCCESS) << key << " " << name;
}

std::optional<std::wstring> GetTextValue(HKEY root, const std::string& key,
                                         const std::string& name) {
  UniqueHkey handle;
  if (::RegOpenKeyExW(root, Widen(key).c_str(), 0, KEY_QUERY_VALUE, handle.put()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0;
  DWORD size = 0;
  std::wstring wideName = Widen(name);
  LONG status = ::RegQueryValueExW(handle.get(), wideName.c_str(), nullptr, &type, nullptr, &size);
  // Allocates one spare wchar_t beyond the reported size. A failed first query, including one for
  // a missing value, gives nullopt.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (status == ERROR_SUCCESS) {
    status = ::RegQueryValueExW(handle.get(), wideName.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(text.data()), &size);
  }
  if (status != ERROR_SUCCESS) return std::nullopt;
  // Cut to the bytes actually read, then one trailing NUL is dropped, so a value stored with or
  // without a terminator reads the same.
  text.resize(size / sizeof(wchar_t));
  if (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

bool KeyExists(HKEY root, const std::string& key, REGSAM view) {
  UniqueHkey handle;
  // Any failure to open counts as absent, so a key that denies KEY_READ reads as missing.
  return ::RegOpenKeyExW(root, Bytes1252(key).c_str(), 0, KEY_READ | view, handle.put()) ==
         ERROR_SUCCESS;
}

void CreateKey(HKEY root, const std::string& key, REGSAM view, Where where) {
  CallerTrace trace(where);
  UniqueHkey handle;
  // Missing parents are created and an existing key is simply opened. The handle closes on return.
  ASSERT_EQ(::RegCreateKeyExW(root, Bytes1252(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view,
                              nullptr, handle.put(), nullptr),
            ERROR_SUCCESS)
      << key;
}

}  // namespace quillfence::test
