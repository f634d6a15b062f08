/*
 * Tests DeleteRegKey against a registry sandbox. DeleteRegKey takes a location name, a parent path
 * and a subkey, and removes that subkey along with everything below it. It returns 0 on success
 * and also when the key or its parent is absent. It returns kStatusNoLocation for a location it
 * does not know, and the Windows error code when a delete is refused.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "settings/modRegistry.h"
#include "support/sandbox.h"

namespace quillfence {
namespace {

using test::CreateKey;
using test::KeyExists;
using test::LockedKey;
using test::SetRawValue;

class DeleteKey : public ::testing::Test {
 protected:
  test::RegistrySandbox sandbox_;
};

TEST_F(DeleteKey, RemovesTheSubkeyWithEverythingBelowIt) {
  using namespace std::string_literals;
  CreateKey(HKEY_LOCAL_MACHINE, "Parent\\Sibling");
  // The data carries its own terminator: "x\0"s is two bytes, which a plain literal would cut at
  // one.
  SetRawValue(HKEY_LOCAL_MACHINE, "Parent", "keep", REG_SZ, "x\0"s);
  SetRawValue(HKEY_LOCAL_MACHINE, "Parent\\Bho", "", REG_SZ, "x\0"s);
  SetRawValue(HKEY_LOCAL_MACHINE, "Parent\\Bho\\A\\Deep", "v", REG_DWORD, "\1\0\0\0"s);
  CreateKey(HKEY_LOCAL_MACHINE, "Parent\\Bho\\B");

  EXPECT_EQ(DeleteRegKey("hklm", "Parent", "Bho"), 0);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Parent\\Bho"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Parent\\Sibling"));
  // Reads back "x" only if the parent's own value survived the removal of its subkey.
  EXPECT_EQ(ReadText("HKLM", "Parent", "keep", "gone"), "x");

  CreateKey(HKEY_CURRENT_USER, "P\\Leaf");
  EXPECT_EQ(DeleteRegKey("HKCU", "P", "Leaf"), 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "P\\Leaf"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "P"));

  // A path below the parent names the key at its end.
  CreateKey(HKEY_CURRENT_USER, "P\\X\\Y\\Z");
  // "X\\Y" under "P" removes P\X\Y with its child Z, while P\X stays.
  EXPECT_EQ(DeleteRegKey("HKCU", "P", "X\\Y"), 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "P\\X\\Y"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "P\\X"));
}

TEST_F(DeleteKey, MissingKeysAreNoFailure) {
  CreateKey(HKEY_CURRENT_USER, "P");
  struct Case {
    const char* location;
    const char* parent;
    const char* subkey;
    // The short root names are accepted in either case, but the full HKEY_CURRENT_USER spelling
    // and a file path both give kStatusNoLocation.
    std::int32_t status;
  } cases[] = {
      /* 0 */ {"HKCU", "P", "missing", 0},
      /* 1 */ {"HKCU", "missing", "sub", 0},
      /* 2 */ {"HKEY_CURRENT_USER", "P", "sub", kStatusNoLocation},
      /* 3 */ {"C:\\no\\such\\file.ini", "P", "sub", kStatusNoLocation},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(DeleteRegKey(cases[i].location, cases[i].parent, cases[i].subkey), cases[i].status);
  }
  // No case, including the missing ones, may have taken the existing parent with it.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "P"));
}

// An empty subkey name must not turn into "everything below the parent".
TEST_F(DeleteKey, EmptySubkeyNameLeavesTheParentsContent) {
  using namespace std::string_literals;
  CreateKey(HKEY_CURRENT_USER, "P\\Child");
  SetRawValue(HKEY_CURRENT_USER, "P", "v", REG_SZ, "x\0"s);
  // Each of these names could resolve to the parent itself, so each must fail and leave both the
  // child key and the parent's value.
  for (const char* name : {"", "\\", "\\\\"}) {
    EXPECT_NE(DeleteRegKey("HKCU", "P", name), 0) << "'" << name << "'";
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "P\\Child")) << "'" << name << "'";
    EXPECT_EQ(ReadText("HKCU", "P", "v", "gone"), "x") << "'" << name << "'";
  }
}

TEST_F(DeleteKey, RefusedDeleteReportsItsCode) {
  {
    LockedKey locked(HKEY_CURRENT_USER, "P\\Locked");
    // The refusal comes back as the Windows code itself, not as a mapped status.
    EXPECT_EQ(DeleteRegKey("HKCU", "P", "Locked"), ERROR_ACCESS_DENIED);
    locked.Allow();
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "P\\Locked"));
  }
  // A refusal deep inside the tree fails the whole removal.
  CreateKey(HKEY_CURRENT_USER, "P\\Tree\\A");
  {
    LockedKey locked(HKEY_CURRENT_USER, "P\\Tree\\B\\Locked");
    EXPECT_EQ(DeleteRegKey("HKCU", "P", "Tree"), ERROR_ACCESS_DENIED);
    locked.Allow();
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "P\\Tree\\B\\Locked"));
  }
  // With the lock gone, the same call succeeds, so the failed attempt left nothing in the way of a
  // retry.
  EXPECT_EQ(DeleteRegKey("HKCU", "P", "Tree"), 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "P\\Tree"));
}

}  // namespace
}  // namespace quillfence
