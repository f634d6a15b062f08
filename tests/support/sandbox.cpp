#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace quillfence::test {
namespace {

std::atomic<int> counter{0};

std::string UniqueSuffix() {
  return std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(::GetTickCount());
}

}  // namespace

RegistrySandbox::RegistrySandbox() {
  path_ = "Software\\QuillfenceTestSandbox\\" + UniqueSuffix();
  // Open the scratch keys before any override so they live in the real hive.
  ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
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
    status = ::RegCopyTreeA(HKEY_LOCAL_MACHINE, cryptography, copy.get());
    if (status != ERROR_SUCCESS) ADD_FAILURE() << "copy of the provider registration: " << status;
  }
  ::RegOverridePredefKey(HKEY_CURRENT_USER, user_.get());
  ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_.get());
}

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
  path_ = std::string(base) + "qftest_" + UniqueSuffix();
  ::CreateDirectoryA(path_.c_str(), nullptr);
}

TempDir::~TempDir() {
  WIN32_FIND_DATAA data;
  UniqueFind find(::FindFirstFileA((path_ + "\\*").c_str(), &data));
  if (find) {
    do {
      std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      std::string full = path_ + "\\" + name;
      ::SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        ::RemoveDirectoryA(full.c_str());
      } else {
        ::DeleteFileA(full.c_str());
      }
    } while (::FindNextFileA(find.get(), &data));
    find.reset();
  }
  ::RemoveDirectoryA(path_.c_str());
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(File(name), std::ios::binary);
  out << content;
}

LockedKey::LockedKey(HKEY root, const std::string& path, Where where) {
  CallerTrace trace(where);
  CreateKey(root, path);
  EXPECT_EQ(::RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, key_.put()), ERROR_SUCCESS) << path;
  ACL acl;
  ::InitializeAcl(&acl, sizeof acl, ACL_REVISION);
  SetDacl(&acl);
}

LockedKey::~LockedKey() {
  Allow();
}

void LockedKey::SetDacl(ACL* acl) {
  if (!key_) return;
  SECURITY_DESCRIPTOR sd;
  ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  EXPECT_EQ(::RegSetKeySecurity(key_.get(), DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
}

void SetRawValue(HKEY root, const std::string& key, const std::string& name, DWORD type,
                 const std::string& bytes, Where where) {
  CallerTrace trace(where);
  UniqueHkey handle;
  LONG status = ::RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  handle.put(), nullptr);
  ASSERT_EQ(status, ERROR_SUCCESS) << key;
  status = ::RegSetValueExA(handle.get(), name.c_str(), 0, type,
                            reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size()));
  handle.reset();
  ASSERT_EQ(status, ERROR_SUCCESS) << key << " " << name;
}

bool GetRawValue(HKEY root, const std::string& key, const std::string& name, DWORD* type,
                 std::string* bytes) {
  UniqueHkey handle;
  if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, handle.put()) != ERROR_SUCCESS) {
    return false;
  }
  DWORD size = 0;
  LONG status = ::RegQueryValueExA(handle.get(), name.c_str(), nullptr, type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    bytes->assign(size, '\0');
    status = ::RegQueryValueExA(handle.get(), name.c_str(), nullptr, type,
                                reinterpret_cast<BYTE*>(bytes->data()), &size);
    bytes->resize(size);
  }
  return status == ERROR_SUCCESS;
}

bool KeyExists(HKEY root, const std::string& key) {
  UniqueHkey handle;
  return ::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, handle.put()) == ERROR_SUCCESS;
}

void CreateKey(HKEY root, const std::string& key, Where where) {
  CallerTrace trace(where);
  UniqueHkey handle;
  ASSERT_EQ(::RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              handle.put(), nullptr),
            ERROR_SUCCESS)
      << key;
}

}  // namespace quillfence::test
