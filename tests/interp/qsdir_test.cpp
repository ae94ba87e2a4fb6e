/*
 * Checks wildcard matching of file names and the reading of a folder through DirOpen, DirNext and
 * DirClose. The matching test runs a table of names and patterns. The folder tests share a fixture
 * with a temporary folder: they fill it, open it, call DirNext until it returns 0 and close the
 * enumerator. DirNext writes the entry's name into the caller's buffer and returns its kind, 1 for
 * a folder and 2 for a file.
 */
#include "qsdir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "temp_dir.h"

namespace {

// The star stops at the first occurrence of the character behind it: "*Xc" on "aXbXc" stops at the
// first X, then c meets b and the match fails.
TEST(MatchPatternTest, StarSkipsToNextCharacterWithoutBacktracking) {
  struct Case {
    const char* name;
    const char* pattern;
    bool want;
  } cases[] = {
      {"index.htm", "*.htm", true},
      {"a.b.htm", "*.htm", false},
      {"README", "*.*", true},
      {"a.b", "*.*", true},
      {"DATA1.TXT", "data?.txt", true},
      {"data12.txt", "data?.txt", false},
      {"abc", "*", true},
      {"abc", "a*", true},
      {"abc", "abc*", true},
      {"abc", "abc.*", true},
      {"abc", "abc.", true},
      {"abc.d", "abc.", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"x.HTM", "*.htm", true},
      {"", "*.*", false},
      {"", "", true},
      {"a", "", false},
      {"aXbXc", "*Xc", false},
      {"aXc", "*Xc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
    EXPECT_EQ(MatchPattern(c.name, c.pattern), c.want);
  }
}

class QsDirTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no file is created under an empty
  // path, which would be the root.
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    dir_ = folder_.path();
  }
  TempDir folder_{"qsdir-test"};
  std::string dir_;
};

TEST_F(QsDirTest, DeliversEveryEntryWithItsKindDotsIncluded) {
  std::ofstream(dir_ + "/a.htm") << "x";
  std::filesystem::create_directory(dir_ + "/img");
  std::filesystem::create_directory_symlink(dir_ + "/img", dir_ + "/link");
  for (const std::string& path : {dir_, dir_ + "/", dir_ + "\\"}) {
    SCOPED_TRACE(path);
    QsDir* d = DirOpen(path.c_str());
    ASSERT_NE(d, nullptr);
    std::map<std::string, int> seen;
    char name[256];
    while (int kind = DirNext(d, name, sizeof name)) seen[name] = kind;
    EXPECT_EQ(DirNext(d, name, sizeof name), 0);
    DirClose(d);
    std::map<std::string, int> want = {{".", 1}, {"..", 1}, {"a.htm", 2}, {"img", 1}, {"link", 1}};
    EXPECT_EQ(seen, want);
  }
}

TEST_F(QsDirTest, MissingFolderOrFileGivesNoEnumerator) {
  std::ofstream(dir_ + "/f") << "x";
  EXPECT_EQ(DirOpen((dir_ + "/none").c_str()), nullptr);
  EXPECT_EQ(DirOpen((dir_ + "/f").c_str()), nullptr);
  EXPECT_EQ(DirOpen(nullptr), nullptr);
  DirClose(nullptr);
}

TEST_F(QsDirTest, LongNameIsCutToTheBuffer) {
  std::ofstream(dir_ + "/" + std::string(200, 'n')) << "x";
  QsDir* d = DirOpen(dir_.c_str());
  ASSERT_NE(d, nullptr);
  // Room for seven characters and the terminating zero.
  char name[8];
  bool sawCut = false;
  while (DirNext(d, name, sizeof name))
    if (std::string(name) == "nnnnnnn") sawCut = true;
  DirClose(d);
  EXPECT_TRUE(sawCut);
}

}  // namespace
