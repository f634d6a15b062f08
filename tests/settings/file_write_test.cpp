// Writing a file whole through a temporary file and a rename: the temporary file is one
// nobody could have put a link at, a failure leaves nothing behind, and a write that must
// go to the file a question was about goes there or nowhere.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/file_snapshot.h"
#include "support/sandbox.h"

namespace quillfence::test {
namespace {

std::string Contents(const std::string& path) {
  const FileBytes file = ReadFileBytes(path, 1 << 20);
  return file.error ? "<error " + std::to_string(file.error) + ">" : file.bytes;
}

// Another program puts a new file in the place of an existing one, as editors and browsers
// do: written beside it, then renamed over it. (Made before the old one goes, so that the
// file system cannot give it the old one's number again.)
void PutInPlace(const TempDir& dir, const std::string& name, const std::string& content) {
  dir.Write(name + ".other", content);
  ASSERT_TRUE(::MoveFileExA(dir.File(name + ".other").c_str(), dir.File(name).c_str(),
                            MOVEFILE_REPLACE_EXISTING));
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A program that can write the folder plants the old, guessable temporary name as a hard
// link to another of the user's files: the write must neither go into that file nor take
// it away, and the planted name is left as it was.
TEST(FileWrite, APlantedTemporaryNameIsNeverWrittenThrough) {
  TempDir profile, documents;
  profile.Write("user.js",
                "user_pref(\"browser.startup.homepage\", \"http://hijack.example/\");\n");
  documents.Write("thesis.txt", "four years of work");
  ASSERT_TRUE(::CreateHardLinkA(profile.File("user.js.qf-new").c_str(),
                                documents.File("thesis.txt").c_str(), nullptr));
  ASSERT_TRUE(::CreateHardLinkA(profile.File("user.js.tmp").c_str(),
                                documents.File("thesis.txt").c_str(), nullptr));

  EXPECT_EQ(ReplaceFileBytes(profile.File("user.js"), "// undone\n"), 0u);
  EXPECT_EQ(Contents(profile.File("user.js")), "// undone\n");
  EXPECT_EQ(Contents(documents.File("thesis.txt")), "four years of work");
  EXPECT_EQ(Contents(profile.File("user.js.qf-new")), "four years of work");
  EXPECT_EQ(Sorted(ListFolder(profile.path(), false)),
            (std::vector<std::string>{"user.js", "user.js.qf-new", "user.js.tmp"}));
}

// The write that must reach the file found when asking: the cases where another file stands
// there by the time of the answer, and those where it is still the one.
TEST(FileWrite, AWriteForAFileAskedAboutGoesThereOrNowhere) {
  enum class Then { kSame, kRewrittenByOther, kDeleted, kLinkedToOther, kAppeared, kMoved };
  struct Case {
    bool existsWhenAsked;
    Then then;
    std::uint32_t status;
  } cases[] = {
      /* 0 */ {true, Then::kSame, 0},
      /* 1 */ {true, Then::kRewrittenByOther, kFileSwapped},
      /* 2 */ {true, Then::kDeleted, kFileSwapped},
      /* 3 */ {true, Then::kLinkedToOther, kFileSwapped},
      /* 4 */ {false, Then::kAppeared, kFileSwapped},
      /* 5 */ {false, Then::kSame, 0},
      /* 6 */ {true, Then::kMoved, kFileSwapped},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const Case& row = cases[i];
    TempDir dir, elsewhere;
    const std::string path = dir.File("hosts");
    if (row.existsWhenAsked) dir.Write("hosts", "6.6.6.6 bank.example\r\n");
    elsewhere.Write("other", "the user's own file");
    const FileTarget target{path, IdentityOf(path)};
    ASSERT_EQ(target.identity.exists, row.existsWhenAsked);

    std::string expectedThere;
    switch (row.then) {
      case Then::kSame:
        expectedThere = "127.0.0.1 localhost\r\n";
        break;
      case Then::kRewrittenByOther:
        PutInPlace(dir, "hosts", "written by another program");
        expectedThere = "written by another program";
        break;
      case Then::kDeleted:
        ASSERT_TRUE(::DeleteFileA(path.c_str()));
        expectedThere = "<error 2>";
        break;
      case Then::kLinkedToOther:
        ASSERT_TRUE(::DeleteFileA(path.c_str()));
        ASSERT_TRUE(::CreateHardLinkA(path.c_str(), elsewhere.File("other").c_str(), nullptr));
        expectedThere = "the user's own file";
        break;
      case Then::kAppeared:
        dir.Write("hosts", "appeared meanwhile");
        expectedThere = "appeared meanwhile";
        break;
      case Then::kMoved:
        ASSERT_TRUE(::MoveFileA(path.c_str(), dir.File("hosts.moved").c_str()));
        expectedThere = "<error 2>";
        break;
    }
    EXPECT_EQ(CheckFileTarget(target), row.status);
    EXPECT_EQ(ReplaceFileBytes(path, "127.0.0.1 localhost\r\n", &target.identity), row.status);
    EXPECT_EQ(Contents(path), expectedThere);
    EXPECT_EQ(Contents(elsewhere.File("other")), "the user's own file");
    // Nothing is left beside the file, written or not.
    for (const std::string& name : ListFolder(dir.path(), false)) {
      EXPECT_TRUE(name == "hosts" || name == "hosts.moved") << name;
    }
  }
}

// An undo of several changes of one file writes it several times, each a new file: the
// later writes still count as writing the file asked about, and so does a deletion and a
// file the guard itself wrote where there was none. Another program's file never does.
TEST(FileWrite, TheGuardsOwnWritesStillCountAsTheFileAskedAbout) {
  TempDir dir;
  const std::string path = dir.File("prefs.js");
  dir.Write("prefs.js", "one");
  const FileTarget asked{path, IdentityOf(path)};
  EXPECT_EQ(ReplaceFileBytes(path, "two", &asked.identity), 0u);
  EXPECT_EQ(CheckFileTarget(asked), 0u);
  EXPECT_EQ(ReplaceFileBytes(path, "three", &asked.identity), 0u);
  EXPECT_EQ(Contents(path), "three");
  EXPECT_EQ(RemoveFileIfSame(path, asked.identity), 0u);
  EXPECT_FALSE(StampOf(path).exists);
  EXPECT_EQ(ReplaceFileBytes(path, "four", &asked.identity), 0u);
  EXPECT_EQ(Contents(path), "four");

  PutInPlace(dir, "prefs.js", "another program's");
  EXPECT_EQ(ReplaceFileBytes(path, "five", &asked.identity), kFileSwapped);
  EXPECT_EQ(RemoveFileIfSame(path, asked.identity), kFileSwapped);
  EXPECT_EQ(Contents(path), "another program's");

  // Missing when asked and still missing: nothing to delete is no failure.
  const FileTarget missing{dir.File("search.json.mozlz4"), FileIdentity{}};
  EXPECT_EQ(RemoveFileIfSame(missing.path, missing.identity), 0u);
}

}  // namespace
}  // namespace quillfence::test
