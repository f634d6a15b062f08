// Test isolation: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE redirected to scratch keys,
// and temporary folders for INI files.
//
// The scratch machine key holds a copy of the CryptoAPI provider registration, so that a
// provider can still be acquired inside the sandbox.
#pragma once

#include <windows.h>

#include <optional>
#include <source_location>
#include <string>

#include "support/trace.h"
#include "win/unique.h"

namespace quillfence::test {

class RegistrySandbox {
 public:
  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  // The scratch keys below the real HKEY_CURRENT_USER: another process redirects its own
  // roots to them to share the sandbox.
  std::string userKey() const { return path_ + "\\user"; }
  std::string machineKey() const { return path_ + "\\machine"; }

 private:
  std::string path_;
  UniqueHkey user_;
  UniqueHkey machine_;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "\\" + name; }
  void Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Gives a key a DACL without entries, so that nobody (the owner aside, who keeps
// WRITE_DAC through the handle held here) may open it; Allow() puts full access back.
class LockedKey {
 public:
  LockedKey(HKEY root, const std::string& path, Where where = Where::current());
  ~LockedKey();
  LockedKey(const LockedKey&) = delete;
  LockedKey& operator=(const LockedKey&) = delete;
  void Allow() { SetDacl(nullptr); }

 private:
  void SetDacl(ACL* acl);
  UniqueHkey key_;
};

// Small registry helpers that go around the code under test. Those that assert name their
// caller's line in a failure. Key paths, names and string data are bytes as a Western
// system stores them (the fixed Windows-1252 table), so the helpers mean the same under
// every code page. view is KEY_WOW64_32KEY or KEY_WOW64_64KEY to reach one view of the
// machine's SOFTWARE key, 0 for the default.
// Puts `made` in place of `path` as a hijacker who covers his tracks does: dated back to
// the last write time `path` has, then renamed over it. The size is the caller's to keep.
void RenameOverKeepingTime(const std::string& made, const std::string& path,
                           Where where = Where::current());

void SetRawValue(HKEY root, const std::string& key, const std::string& name, DWORD type,
                 const std::string& bytes, REGSAM view = 0, Where where = Where::current());
bool GetRawValue(HKEY root, const std::string& key, const std::string& name, DWORD* type,
                 std::string* bytes, REGSAM view = 0);
// A REG_SZ value as UTF-16, exactly; key path and name in UTF-8.
void SetTextValue(HKEY root, const std::string& key, const std::string& name,
                  const std::wstring& text);
std::optional<std::wstring> GetTextValue(HKEY root, const std::string& key,
                                         const std::string& name);
bool KeyExists(HKEY root, const std::string& key, REGSAM view = 0);
void CreateKey(HKEY root, const std::string& key, REGSAM view = 0, Where where = Where::current());

}  // namespace quillfence::test
