#include "file_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "temp_dir.h"

namespace {

timespec Now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// Keeps `name`'s copy the way the server does: the stat of the descriptor
// the body was read from.
bool KeepFile(FileCache* cache, const TempDir& dir, const std::string& name,
              const timespec& readStart = Now()) {
  struct stat st {};
  if (stat(dir.File(name).c_str(), &st) != 0) return false;
  cache->Keep(dir.File(name), st, dir.Read(name), readStart);
  return true;
}

TEST(FileCacheTest, AChangedFileIsNeverAnsweredFromItsCopy) {
  const struct {
    const char* change;
    std::function<void(const TempDir&)> apply;
  } cases[] = {
      {"rewritten longer", [](const TempDir& d) { d.Write("a.txt", "new and longer\n"); }},
      {"rewritten, same size and other times",
       [](const TempDir& d) {
         d.Write("a.txt", "NEW\n");
         const timespec times[2] = {{1000000, 0}, {1000000, 0}};
         utimensat(AT_FDCWD, d.File("a.txt").c_str(), times, 0);
       }},
      {"replaced by another file",
       [](const TempDir& d) {
         d.Write("b.txt", "old\n");
         std::rename(d.File("b.txt").c_str(), d.File("a.txt").c_str());
       }},
      {"removed", [](const TempDir& d) { std::remove(d.File("a.txt").c_str()); }},
      {"made a folder",
       [](const TempDir& d) {
         std::remove(d.File("a.txt").c_str());
         mkdir(d.File("a.txt").c_str(), 0755);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    TempDir dir;
    dir.Write("a.txt", "old\n");
    FileCache cache(1024, 1 << 20, 0);
    ASSERT_TRUE(KeepFile(&cache, dir, "a.txt"));
    const FileCache::Copy* copy = cache.Find(dir.File("a.txt"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->body, "old\n");
    EXPECT_EQ(copy->size, 4);
    c.apply(dir);
    EXPECT_EQ(cache.Find(dir.File("a.txt")), nullptr);
    EXPECT_EQ(cache.size(), 0u);  // the stale copy is dropped
  }
}

// Two writes within one tick of the file system's clock can leave the same
// times behind: a copy read that soon after a change may be of the first.
TEST(FileCacheTest, ACopyReadSoonAfterItsFilesChangeIsNotUsed) {
  TempDir dir;
  dir.Write("a.txt", "old\n");
  FileCache cache(1024, 1 << 20, int64_t(3600) * 1000000000);
  ASSERT_TRUE(KeepFile(&cache, dir, "a.txt"));
  EXPECT_EQ(cache.Find(dir.File("a.txt")), nullptr);
}

TEST(FileCacheTest, OnlyWholeSmallFilesAreKeptWithinTheBound) {
  TempDir dir;
  dir.Write("big.txt", std::string(2000, 'b'));
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) dir.Write(name, std::string(400, 'x'));
  FileCache cache(1024, 1000, 0);
  ASSERT_TRUE(KeepFile(&cache, dir, "big.txt"));
  EXPECT_EQ(cache.size(), 0u);
  // A body cut short (the file shrank while it was read) is no copy of it.
  struct stat st {};
  ASSERT_EQ(stat(dir.File("1.txt").c_str(), &st), 0);
  cache.Keep(dir.File("1.txt"), st, std::string(100, 'x'), Now());
  EXPECT_EQ(cache.size(), 0u);
  // Three of 400 bytes do not fit in 1000: one makes room.
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) ASSERT_TRUE(KeepFile(&cache, dir, name));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_NE(cache.Find(dir.File("3.txt")), nullptr);
}

}  // namespace
