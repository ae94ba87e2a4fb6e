// Links while indexing, and the originals of documents: a file is opened
// only while it is the file indexed, inside what was indexed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xapian.h>

#include <filesystem>

#include "engine_fixture.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

// VdkOriginalOpen of `key`: its status, and the file's bytes when it opened.
VdkStatus Original(const Engine& engine, const std::string& key, std::string* bytes = nullptr) {
  auto arg = VdkBlock<VdkOriginalArg>();
  arg.key = key.c_str();
  int fd = -1;
  VdkStatus status = VdkOriginalOpen(engine.searchSession, &arg, &fd);
  if (status == VDK_OK) {
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      if (bytes) bytes->append(buffer, size_t(n));
    close(fd);
  } else {
    EXPECT_EQ(fd, -1);
  }
  return status;
}

TEST(IndexLinksTest, LinksOutOfTheFolderAreLeftOutAndCounted) {
  TempDir dir;
  dir.Write("docs/a.txt", "alpha inside\n");
  dir.Write("outside/secret.txt", "alpha secret\n");
  fs::create_symlink("a.txt", dir.path() + "/docs/inner-link.txt");
  fs::create_symlink("../outside/secret.txt", dir.path() + "/docs/outer-link.txt");
  fs::create_symlink(dir.path() + "/outside", dir.path() + "/docs/outer-folder");
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/c", {dir.path() + "/docs"}), 0);
  EXPECT_EQ(engine.lastReport.added, 2);  // a.txt and inner-link.txt
  EXPECT_EQ(engine.lastReport.linksOut, 1);
  engine.Open(dir.path() + "/c");
  EXPECT_EQ(engine.Info(engine.Search("secret")).retrieved, 0);
  EXPECT_EQ(engine.Info(engine.Search("inside")).retrieved, 1);  // one text, two keys
}

TEST(OriginalTest, OpensOnlyTheFileIndexedInsideWhatWasIndexed) {
  TempDir dir;
  dir.Write("docs/a.txt", "alpha one\n");
  dir.Write("docs/b.txt", "beta two\n");
  dir.Write("docs/c.txt", "gamma three\n");
  dir.Write("docs/d.txt", "delta four\n");
  dir.Write("outside/secret.txt", "secret!!!\n");  // the size of b.txt
  fs::create_symlink("a.txt", dir.path() + "/docs/link.txt");
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/c", {dir.path() + "/docs"}), 0);
  engine.Open(dir.path() + "/c");
  std::string bytes;
  EXPECT_EQ(Original(engine, dir.path() + "/docs/a.txt", &bytes), VDK_OK);
  EXPECT_EQ(bytes, "alpha one\n");
  // A link inside the folder opens its file.
  bytes.clear();
  EXPECT_EQ(Original(engine, dir.path() + "/docs/link.txt", &bytes), VDK_OK);
  EXPECT_EQ(bytes, "alpha one\n");

  // b.txt becomes a link out of the folder, c.txt another file of the same
  // size, d.txt longer; a.txt goes.
  fs::remove(dir.path() + "/docs/b.txt");
  fs::create_symlink("../outside/secret.txt", dir.path() + "/docs/b.txt");
  dir.Write("docs/c.new", "GAMMA THREE\n");
  fs::rename(dir.path() + "/docs/c.new", dir.path() + "/docs/c.txt");
  dir.Write("docs/d.txt", "delta four and more\n");
  fs::remove(dir.path() + "/docs/a.txt");
  const struct {
    std::string key;
    VdkStatus status;
  } cases[] = {
      {dir.path() + "/docs/b.txt", VDK_ERR_CHANGED},
      {dir.path() + "/docs/c.txt", VDK_ERR_CHANGED},
      {dir.path() + "/docs/d.txt", VDK_ERR_CHANGED},
      {dir.path() + "/docs/a.txt", VDK_ERR_CHANGED},     // indexed, and gone
      {dir.path() + "/docs/link.txt", VDK_ERR_CHANGED},  // its file is gone
      {dir.path() + "/outside/secret.txt", VDK_ERR_NOT_FOUND},
      {"relative/a.txt", VDK_ERR_ARGUMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Original(engine, c.key), c.status);
  }
}

// A collection indexed before the folders and file identities were kept:
// the size must match, and the key be the real path itself.
TEST(OriginalTest, CollectionWithoutRecordedFoldersNeedsTheKeyToBeItsRealPath) {
  TempDir dir;
  dir.Write("docs/a.txt", "alpha one\n");
  dir.Write("docs/b.txt", "beta two\n");
  dir.Write("outside/secret.txt", "secret!!\n");  // the size of b.txt
  Engine engine;
  const std::string path = dir.path() + "/c";
  ASSERT_EQ(engine.Build(path, {dir.path() + "/docs"}), 0);
  {
    Xapian::WritableDatabase db(path);
    db.set_metadata("roraro.roots", "");
    for (auto p = db.postlist_begin(""); p != db.postlist_end(""); ++p) {
      Xapian::Document doc = db.get_document(*p);
      doc.remove_value(45);  // the file's device and inode
      db.replace_document(*p, doc);
    }
    db.commit();
  }
  engine.Open(path);
  EXPECT_EQ(Original(engine, dir.path() + "/docs/a.txt"), VDK_OK);
  fs::remove(dir.path() + "/docs/b.txt");
  fs::create_symlink("../outside/secret.txt", dir.path() + "/docs/b.txt");
  EXPECT_EQ(Original(engine, dir.path() + "/docs/b.txt"), VDK_ERR_CHANGED);
  dir.Write("docs/a.txt", "alpha one, longer\n");
  EXPECT_EQ(Original(engine, dir.path() + "/docs/a.txt"), VDK_ERR_CHANGED);
}

}  // namespace
}  // namespace enginetest
