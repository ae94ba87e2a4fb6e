#include "box_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// What Open makes of `path`: the first bytes of the file it opened, or the
// reason it opened none.
std::string Opened(BoxOpener* opener, const std::string& folder, const std::string& path,
                   bool inside = true) {
  struct stat st {};
  BoxOpener::Result result = BoxOpener::kOpened;
  const int fd = opener->Open(folder, path, inside, &st, &result);
  if (fd < 0) {
    EXPECT_NE(result, BoxOpener::kOpened);
    switch (result) {
      case BoxOpener::kMissing: return "(missing)";
      case BoxOpener::kOutside: return "(outside)";
      case BoxOpener::kUnopenable: return "(unopenable)";
      case BoxOpener::kOpened: return "(?)";
    }
  }
  EXPECT_EQ(result, BoxOpener::kOpened);
  char text[64] = "";
  // (At an explicit offset, as the server reads: a kept file's copies share
  // one position.)
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  close(fd);
  return std::string(text, n > 0 ? size_t(n) : 0);
}

}  // namespace

TEST(BoxOpenerTest, OnlyFilesWhoseRealPathLiesInsideTheFolderOpen) {
  TempDir dir;
  const std::string box = dir.File("html");
  dir.Write("html/en/a.txt", "inside");
  dir.Write("html/common/b.txt", "shared");
  dir.Write("secret.txt", "secret");
  dir.Write("html2/c.txt", "neighbour");
  fs::create_directories(dir.File("html/en/sub"));
  fs::create_symlink("../common/b.txt", dir.File("html/en/rel-link.txt"));
  fs::create_symlink(dir.File("html/common/b.txt"), dir.File("html/en/abs-link.txt"));
  fs::create_symlink("../../secret.txt", dir.File("html/en/out-link.txt"));
  fs::create_symlink(dir.File("secret.txt"), dir.File("html/en/abs-out-link.txt"));
  fs::create_symlink("../../html2/c.txt", dir.File("html/en/prefix-link.txt"));
  fs::create_symlink("nowhere.txt", dir.File("html/en/dangling.txt"));
  fs::create_symlink(dir.File("html2"), dir.File("html/en/out-folder"));
  ASSERT_EQ(mkfifo(dir.File("html/en/fifo").c_str(), 0600), 0);
  BoxOpener opener;
  const struct {
    const char* path;  // below the folder
    const char* opened;
  } cases[] = {
      {"en/a.txt", "inside"},
      {"/en/a.txt", "inside"},  // the folder's path, "/" and a path beginning with "/"
      {"en/sub/../a.txt", "inside"},
      {"en/rel-link.txt", "shared"},
      {"en/abs-link.txt", "shared"},  // an absolute link into the folder
      {"en/out-link.txt", "(outside)"},
      {"en/abs-out-link.txt", "(outside)"},
      {"en/../../secret.txt", "(outside)"},
      {"en/prefix-link.txt", "(outside)"},  // a folder whose name starts with the folder's
      {"en/out-folder/c.txt", "(outside)"},
      {"en/none.txt", "(missing)"},
      {"en/dangling.txt", "(missing)"},
      {"en/a.txt/x", "(missing)"},
      {"en/sub", "(missing)"},  // a folder is no file
      {"en/fifo", "(missing)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Opened(&opener, box, box + "/" + c.path), c.opened);
    // The folder given with its final "/" is the same folder.
    EXPECT_EQ(Opened(&opener, box + "/", box + "/" + c.path), c.opened);
  }
  // Not asked to check: any regular file.
  EXPECT_EQ(Opened(&opener, box, dir.File("secret.txt"), false), "secret");
  EXPECT_EQ(Opened(&opener, box, dir.File("html/en/sub"), false), "(missing)");
}

TEST(BoxOpenerTest, AFolderReplacedAtItsPathIsTheNewFolder) {
  TempDir dir;
  const std::string box = dir.File("html");
  dir.Write("html/en/a.txt", "old");
  BoxOpener opener;
  EXPECT_EQ(Opened(&opener, box, box + "/en/a.txt"), "old");
  fs::rename(box, dir.File("moved"));
  dir.Write("html/en/a.txt", "new");
  EXPECT_EQ(Opened(&opener, box, box + "/en/a.txt"), "new");
  // A link to another folder put at the folder's path.
  fs::rename(box, dir.File("newer"));
  fs::create_symlink(dir.File("moved"), box);
  EXPECT_EQ(Opened(&opener, box, box + "/en/a.txt"), "old");
  // No folder at the path: nothing opens.
  fs::remove(box);
  EXPECT_EQ(Opened(&opener, box, box + "/en/a.txt"), "(missing)");
  // Another folder given.
  EXPECT_EQ(Opened(&opener, dir.File("newer"), dir.File("newer/en/a.txt")), "new");
}

TEST(BoxOpenerTest, AFileThatCannotBeReadIsNotMissing) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  TempDir dir;
  const std::string box = dir.File("html");
  dir.Write("html/en/locked.txt", "locked");
  dir.Write("html/shut/x.txt", "x");
  ASSERT_EQ(chmod(dir.File("html/en/locked.txt").c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.File("html/shut").c_str(), 0), 0);
  BoxOpener opener;
  EXPECT_EQ(Opened(&opener, box, box + "/en/locked.txt"), "(unopenable)");
  // A folder that may not be searched hides what is in it, as a stat would.
  EXPECT_EQ(Opened(&opener, box, box + "/shut/x.txt"), "(missing)");
  chmod(dir.File("html/shut").c_str(), 0700);
}

TEST(BoxOpenerTest, ALargeFileStaysOpenWhileItsPathNamesIt) {
  TempDir dir;
  const std::string box = dir.File("html");
  const std::string large(size_t(BoxOpener::kKeepAbove) + 1, 'L');
  dir.Write("html/en/big.txt", large);
  dir.Write("html/en/small.txt", "small");
  dir.Write("secret.txt", std::string(large.size(), 'S'));
  BoxOpener opener;
  EXPECT_EQ(Opened(&opener, box, box + "/en/small.txt"), "small");
  EXPECT_EQ(opener.kept(), 0u);
  const std::string path = box + "/en/big.txt";
  EXPECT_EQ(Opened(&opener, box, path), large.substr(0, 63));
  EXPECT_EQ(opener.kept(), 1u);
  EXPECT_EQ(Opened(&opener, box, path), large.substr(0, 63));
  EXPECT_EQ(opener.kept(), 1u);
  // Rewritten in place it is the same file; replaced, another one.
  dir.Write("html/en/big.txt", "R" + large);
  EXPECT_EQ(Opened(&opener, box, path), ("R" + large).substr(0, 63));
  dir.Write("html/en/other.txt", std::string(large.size(), 'N'));
  fs::rename(dir.File("html/en/other.txt"), path);
  EXPECT_EQ(Opened(&opener, box, path), std::string(63, 'N'));
  // A link out of the folder put at its path.
  fs::remove(path);
  fs::create_symlink("../../secret.txt", path);
  EXPECT_EQ(Opened(&opener, box, path), "(outside)");
  fs::remove(path);
  EXPECT_EQ(Opened(&opener, box, path), "(missing)");
  EXPECT_EQ(opener.kept(), 0u);
  // Unused ones are closed by Trim.
  dir.Write("html/en/big.txt", large);
  EXPECT_EQ(Opened(&opener, box, path), large.substr(0, 63));
  opener.Trim(60);
  EXPECT_EQ(opener.kept(), 1u);
  opener.Trim(0);
  EXPECT_EQ(opener.kept(), 0u);
}
