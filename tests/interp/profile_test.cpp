/*
 * Exercises ProfileGetString and ProfileWriteString on a real file in a temporary folder that is
 * made anew for each test and removed after it. A test seeds the file with exact bytes, calls the
 * code, then looks at the result either as a parsed value or as raw bytes. The raw comparison
 * matters because the writer has to keep line ends, comments and blank lines it was not asked to
 * change. Some tests alter folder permissions or a process limit, and these must be put back
 * before later steps can rely on them.
 */
#include "profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array. The returned
    // pointer leads into it and is copied to dir_ before the array goes away.
    char pattern[] = "/tmp/profile-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    dir_ = made;
    file_ = dir_ + "/x.ini";
  }
  void TearDown() override {
    // A test that stops early can leave the folder at 0500, and entries cannot be removed from a
    // folder without write permission.
    chmod(dir_.c_str(), 0700);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before the tested code opens it. Binary mode keeps "\r\n" as given.
  void Write(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
  std::string Read() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Drops the bool result, so a stored value equal to def looks like a missing key. Tests that
  // need the difference call ProfileGetString themselves.
  std::string Get(const char* section, const char* key, const char* def = "dflt") {
    std::string out;
    ProfileGetString(file_, section, key, def, &out);
    return out;
  }

  std::string dir_, file_;
};

TEST_F(ProfileTest, ReadsValuesTrimmedUnquotedAndCaseInsensitive) {
  // "top" stands before the first section and cannot be reached. [MAIN] repeats [Main] in another
  // case, and as the first one wins, "late" is not found. The quotes of "odd" do not pair, so they
  // stay in the value.
  Write(
      "top=ignored\n[Main]\n  Color =  red  \r\nq=\"  spaced \"\nh='x'\nodd=\"x'\n"
      ";Color=comment\nbare\n[ other ]\nk=1\n[MAIN]\nlate=2\n");
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"main", "COLOR", "red"}, {"Main", "q", "  spaced "}, {"Main", "h", "x"},
      {"Main", "odd", "\"x'"},  {"Main", "bare", "dflt"},   {"Main", "top", "dflt"},
      {"other", "k", "1"},      {"Main", "late", "dflt"},   {"nosuch", "k", "dflt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(Get(c.section, c.key), c.want);
  }
  std::string out;
  EXPECT_TRUE(ProfileGetString(file_, "main", "color", "", &out));
  // The default loses its trailing blanks too: "d  " comes back as "d".
  EXPECT_FALSE(ProfileGetString(file_, "main", "bare", "d  ", &out));
  EXPECT_EQ(out, "d");
}

TEST_F(ProfileTest, ListsSectionsAndKeysEachFollowedByZero) {
  Write("[A]\nx=1\n;c=2\ny\n\n[B]\n[a]\nz=3\n");
  // The length is given because a plain literal would end at its first zero: three names of one
  // letter plus a zero each make 6 bytes. Names that differ only in case are both listed.
  EXPECT_EQ(Get(nullptr, nullptr), std::string("A\0B\0a\0", 6));
  // "a" finds [A] first, so z from the later [a] is absent. The bare y is listed although it has
  // no value to read.
  EXPECT_EQ(Get("a", nullptr), std::string("x\0y\0", 4));
  EXPECT_EQ(Get("B", nullptr), "");
  std::string out;
  // A list request does not fall back to the default: out is emptied.
  EXPECT_FALSE(ProfileGetString(file_, "none", nullptr, "d", &out));
  EXPECT_EQ(out, "");
}

TEST_F(ProfileTest, MissingFileGivesDefaultAndEmptyLists) {
  std::string out;
  EXPECT_FALSE(ProfileGetString(dir_ + "/none.ini", "s", "k", "d", &out));
  EXPECT_EQ(out, "d");
  EXPECT_FALSE(ProfileGetString(dir_ + "/none.ini", nullptr, nullptr, "d", &out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(ProfileGetString(dir_, "s", "k", "d", &out));  // a folder
  EXPECT_EQ(out, "d");
}

TEST_F(ProfileTest, WriteCreatesFileAndSectionThenRoundTrips) {
  ASSERT_TRUE(ProfileWriteString(file_, "Main", "Color", "red"));
  EXPECT_EQ(Read(), "[Main]\nColor=red\n");
  ASSERT_TRUE(ProfileWriteString(file_, "Other", "k", ""));
  // The new key goes to the end of the section it belongs to, ahead of [Other], not to the end of
  // the file.
  ASSERT_TRUE(ProfileWriteString(file_, "main", "Size", "2"));
  EXPECT_EQ(Read(), "[Main]\nColor=red\nSize=2\n[Other]\nk=\n");
  EXPECT_EQ(Get("MAIN", "size"), "2");
  EXPECT_EQ(Get("Other", "k"), "");
}

TEST_F(ProfileTest, WriteKeepsEveryOtherLineAsItWas) {
  Write("; head comment\r\n[Main]\r\n  color = blue ; old\r\nx=1\r\n\r\n[Next]\r\ny=2");
  // The matching line is rebuilt whole: indent, blanks around "=" and the "; old" tail go, and the
  // name takes the caller's spelling. Its CRLF end stays.
  ASSERT_TRUE(ProfileWriteString(file_, "MAIN", "COLOR", "red"));
  EXPECT_EQ(Read(), "; head comment\r\n[Main]\r\ncolor=red\r\nx=1\r\n\r\n[Next]\r\ny=2");
  // A new key lands behind the last non-blank line of its section, so the blank line before [Next]
  // keeps its place.
  ASSERT_TRUE(ProfileWriteString(file_, "Main", "new", "v"));
  EXPECT_EQ(Read(), "; head comment\r\n[Main]\r\ncolor=red\r\nx=1\r\nnew=v\r\n\r\n[Next]\r\ny=2");
  // "y=2" has no line end yet. It gets one first, and both ends follow the CRLF style of the file.
  ASSERT_TRUE(ProfileWriteString(file_, "Next", "z", "3"));
  EXPECT_EQ(
      Read(),
      "; head comment\r\n[Main]\r\ncolor=red\r\nx=1\r\nnew=v\r\n\r\n[Next]\r\ny=2\r\nz=3\r\n");
}

TEST_F(ProfileTest, NullValueDeletesKeyAndNullKeyDeletesSection) {
  Write("[A]\nx=1\ny=2\n[B]\nz=3\n[C]\n");
  ASSERT_TRUE(ProfileWriteString(file_, "a", "X", nullptr));
  EXPECT_EQ(Read(), "[A]\ny=2\n[B]\nz=3\n[C]\n");
  ASSERT_TRUE(ProfileWriteString(file_, "b", nullptr, nullptr));
  EXPECT_EQ(Read(), "[A]\ny=2\n[C]\n");
  // Deleting a section or key that is not there counts as success and leaves the bytes alone.
  ASSERT_TRUE(ProfileWriteString(file_, "none", nullptr, nullptr));
  ASSERT_TRUE(ProfileWriteString(file_, "A", "none", nullptr));
  EXPECT_EQ(Read(), "[A]\ny=2\n[C]\n");
}

TEST_F(ProfileTest, RefusesTextsThatWouldBreakTheLayout) {
  Write("[A]\nx=1\n");
  EXPECT_FALSE(ProfileWriteString(file_, "A", "x", "1\n[B]"));
  EXPECT_FALSE(ProfileWriteString(file_, "A", "k=v", "1"));
  EXPECT_FALSE(ProfileWriteString(file_, "A]", "k", "1"));
  EXPECT_FALSE(ProfileWriteString(file_, nullptr, "k", "1"));
  EXPECT_EQ(Read(), "[A]\nx=1\n");
}

// The reader trims names and takes ";" lines for comments and "[" lines for
// sections: a write it could not find again is refused.
TEST_F(ProfileTest, RefusesNamesTheReaderCannotFindAgain) {
  Write("[A]\nx=1\n");
  const char* const cases[][2] = {
      {" A", "k"}, {"A ", "k"}, {"\tB", "k"}, {"A", " k"}, {"A", "k\t"}, {"A", ";k"}, {"A", "[k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c[0] + "] " + c[1]);
    EXPECT_FALSE(ProfileWriteString(file_, c[0], c[1], "v"));
  }
  // The name check applies to deletion as well: " A" is not trimmed into a match for [A], which
  // must survive.
  EXPECT_FALSE(ProfileWriteString(file_, " A", nullptr, nullptr));
  EXPECT_EQ(Read(), "[A]\nx=1\n");
  // Blanks inside names and values stay writable.
  ASSERT_TRUE(ProfileWriteString(file_, "A B", "k l", " v "));
  std::string out;
  EXPECT_TRUE(ProfileGetString(file_, "A B", "k l", "", &out));
  EXPECT_EQ(out, "v");
}

TEST_F(ProfileTest, FailedWriteLeavesOldFileAndNoTemporaryFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  Write("[A]\nx=1\n");
  // With 0500 no entry can be created in the folder, while x.ini itself stays writable. A writer
  // that changed the file in place would succeed here and fail the test.
  ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
  EXPECT_FALSE(ProfileWriteString(file_, "A", "x", "2"));
  chmod(dir_.c_str(), 0700);
  EXPECT_EQ(Read(), "[A]\nx=1\n");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++entries;
  // The one entry is x.ini; a second would be a temporary file left behind.
  EXPECT_EQ(entries, 1);
}

// A write that fails half-way (here: the file size limit) must not touch the
// old file; this one also runs as root, which ignores folder permissions.
TEST_F(ProfileTest, WriteThatFailsHalfWayLeavesOldFile) {
  Write("[A]\nx=1\n");
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the size limit raises SIGXFSZ, which ends the process by default. When it is
  // ignored, the write call returns an error instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // The new content would take 107 bytes: 6 for "[A]\nx=", 100 for the value and 1 for the line
  // feed. Lowering just the soft limit lets an ordinary user raise it again.
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok = ProfileWriteString(file_, "A", "x", std::string(100, 'v').c_str());
  // Limit and handler are restored before any check, since the limit also applies to files the
  // test program itself writes.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Read(), "[A]\nx=1\n");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(ProfileTest, WriteIntoMissingFolderFails) {
  EXPECT_FALSE(ProfileWriteString(dir_ + "/no/x.ini", "A", "x", "1"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/no"));
}

TEST_F(ProfileTest, WriteKeepsPermissionsAndFollowsSymlink) {
  Write("[A]\nx=1\n");
  // 0640 differs from the 0600 that temporary files commonly get, so finding it again shows the
  // mode was carried over.
  chmod(file_.c_str(), 0640);
  std::string link = dir_ + "/link.ini";
  ASSERT_EQ(symlink(file_.c_str(), link.c_str()), 0);
  ASSERT_TRUE(ProfileWriteString(link, "A", "x", "2"));
  EXPECT_EQ(Read(), "[A]\nx=2\n");
  struct stat st;
  // lstat looks at the link itself and stat at its target. A writer that renamed a new file over
  // the link would leave a regular file here and the old text in x.ini.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ProfileTest, ValueWithoutFinalLineEndGetsOneBeforeNewLine) {
  Write("[A]\nx=1");
  ASSERT_TRUE(ProfileWriteString(file_, "A", "y", "2"));
  EXPECT_EQ(Read(), "[A]\nx=1\ny=2\n");
  ASSERT_TRUE(ProfileWriteString(file_, "A", "y", "3"));
  EXPECT_EQ(Read(), "[A]\nx=1\ny=3\n");
}

}  // namespace
