// The template file cache as pages see it: a cached file is used again
// while nothing changed, and every change is seen by the first record
// after it, whether a stat of the file shows it or only the watches do.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "internal.h"

namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Puts the file's times well into the past (its change time stays now).
void Age(const std::string& path) {
  timespec times[2] = {{std::time(nullptr) - 100, 0}, {std::time(nullptr) - 100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The lines a fresh record of the folder loads for the template.
std::string LoadInNewRecord(GlobalData* like, const std::string& name) {
  GlobalDataPtr record(GlobalDataInit(like));
  ZelList* lines = TabTemplAdd(record.get(), name.c_str());
  if (!lines) return "<none>";
  std::string got;
  for (int32_t at = ZelListFirst(lines); at >= 0;)
    got += std::string(static_cast<char*>(ZelListNext(lines, &at))) + "|";
  return got;
}

// The page of a fresh record with the symbol L set to lang.
std::string PageInNewRecord(GlobalData* like, const char* name, const char* lang) {
  GlobalDataPtr record(GlobalDataInit(like));
  FakeHost host;
  record->host = &host;
  TabSymbAdd(record.get(), "L", lang, 0);
  GeneratePage(record.get(), name);
  return host.page;
}

// A file is trusted by the cache once its last change is a second old.
void WaitUntilSettled() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

}  // namespace

// Each file is settled, read, then found unchanged (which sets its watches),
// so that the change comes while its text is used without a stat; the next
// record must see the change.
TEST(TemplCache, EveryChangeOfAWatchedTemplateIsSeenByTheNextRecord) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> change;  // folder: of the case, ends in "/"
    const char* after;
  };
  const Case cases[] = {
      {"same size, rewritten", [](const std::string& f) { Write(f + "sub/t.hts", "new\nB"); },
       "new|B|"},
      {"same size, times put back",
       [](const std::string& f) {
         Write(f + "sub/t.hts", "mod\nB");
         Age(f + "sub/t.hts");
       },
       "mod|B|"},
      {"written through a hard link in another folder",
       [](const std::string& f) { Write(f + "elsewhere/t.hts", "via\nB"); }, "via|B|"},
      {"other size", [](const std::string& f) { Write(f + "sub/t.hts", "longer\n"); }, "longer||"},
      {"replaced by rename",
       [](const std::string& f) {
         Write(f + "u.hts", "ren\nC");
         Age(f + "u.hts");
         fs::rename(f + "u.hts", f + "sub/t.hts");
       },
       "ren|C|"},
      {"removed", [](const std::string& f) { fs::remove(f + "sub/t.hts"); }, "<none>"},
      {"its folder moved away and another put in its place",
       [](const std::string& f) {
         fs::rename(f + "sub", f + "sub.old");
         fs::create_directory(f + "sub");
         Write(f + "sub/t.hts", "other\nB");
       },
       "other|B|"},
      {"its folder replaced by a link to another folder",
       [](const std::string& f) {
         fs::create_directory(f + "next");
         Write(f + "next/t.hts", "linked\nB");
         fs::rename(f + "sub", f + "sub.old");
         fs::create_directory_symlink("next", f + "sub");
       },
       "linked|B|"},
  };
  TestPage p;
  std::vector<std::string> folders;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string folder = p.dir() + "case" + std::to_string(i) + "/";
    fs::create_directories(folder + "sub");
    fs::create_directories(folder + "elsewhere");
    Write(folder + "sub/t.hts", "old\nB");
    fs::create_hard_link(folder + "sub/t.hts", folder + "elsewhere/t.hts");
    folders.push_back(folder);
  }
  WaitUntilSettled();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = "case" + std::to_string(i) + "/sub/t.hts";
    EXPECT_EQ(LoadInNewRecord(p.g(), name), "old|B|");  // read
    EXPECT_EQ(LoadInNewRecord(p.g(), name), "old|B|");  // found unchanged: watched from now on
    EXPECT_TRUE(TemplCacheWatches(p.dir() + name));
    EXPECT_EQ(LoadInNewRecord(p.g(), name), "old|B|");
    c.change(folders[i]);
    EXPECT_EQ(LoadInNewRecord(p.g(), name), c.after);
    EXPECT_FALSE(TemplCacheWatches(p.dir() + name));
  }
  EXPECT_EQ(p.Messages(), "");
}

// A path with a link on its way is stat'ed at every look-up: its watches
// would be those of where the link leads.
TEST(TemplCache, PathThroughALinkIsNotWatched) {
  TestPage p;
  fs::create_directories(p.dir() + "real");
  Write(p.dir() + "real/t.hts", "A");
  fs::create_directory_symlink("real", p.dir() + "link");
  WaitUntilSettled();
  EXPECT_EQ(LoadInNewRecord(p.g(), "link/t.hts"), "A|");
  EXPECT_EQ(LoadInNewRecord(p.g(), "link/t.hts"), "A|");
  EXPECT_FALSE(TemplCacheWatches(p.dir() + "link/t.hts"));
  Write(p.dir() + "real/t.hts", "Z");
  EXPECT_EQ(LoadInNewRecord(p.g(), "link/t.hts"), "Z|");
}

// Each language's texts are the definitions of its own file, prepared once
// and stored by every page of that language; a change of one language's
// file is seen by its next page and leaves the other language as it was.
TEST(TemplCache, TextsOfEachLanguageComeFromTheirOwnFileAndAChangeIsSeenAtOnce) {
  TestPage p;
  fs::create_directories(p.dir() + "en");
  fs::create_directories(p.dir() + "cs");
  Write(p.dir() + "en/texts.hts", "#DEFINE T_Hello 'Hello'\n#CONST T_Bye 'Bye'");
  Write(p.dir() + "cs/texts.hts", "#DEFINE T_Hello 'Ahoj'\n#CONST T_Bye 'Nashle'");
  Write(p.dir() + "page.hts",
        "#IF($$L == en) #INCLUDE(en/texts.hts)\n"
        "#IF($$L == cs) #INCLUDE(cs/texts.hts)\n"
        "#DEFINE T_Bye 'not a constant'\n"
        "$T_Hello $T_Bye");
  WaitUntilSettled();
  for (int round = 0; round < 3; ++round) {  // read, found unchanged and watched, watched
    SCOPED_TRACE(round);
    EXPECT_EQ(PageInNewRecord(p.g(), "page.hts", "en"), "Hello Bye\n");
    EXPECT_EQ(PageInNewRecord(p.g(), "page.hts", "cs"), "Ahoj Nashle\n");
  }
  EXPECT_TRUE(TemplCacheWatches(p.dir() + "cs/texts.hts"));
  Write(p.dir() + "cs/texts.hts", "#DEFINE T_Hello 'Nazdar'\n#CONST T_Bye 'Nashle'");
  EXPECT_EQ(PageInNewRecord(p.g(), "page.hts", "cs"), "Nazdar Nashle\n");
  EXPECT_EQ(PageInNewRecord(p.g(), "page.hts", "en"), "Hello Bye\n");
  EXPECT_EQ(p.Messages(), "");
}

// A record reads the change notices with its first template; one that runs
// on reads them again once they are old, and sees what changed meanwhile.
TEST(TemplCache, ARecordThatRunsOnSeesAChangeOnceItsNoticesAreOld) {
  TestPage p;
  Write(p.dir() + "a.hts", "A");
  Write(p.dir() + "b.hts", "B");
  WaitUntilSettled();
  for (int i = 0; i < 2; ++i) {  // read, then found unchanged and watched
    EXPECT_EQ(LoadInNewRecord(p.g(), "a.hts"), "A|");
    EXPECT_EQ(LoadInNewRecord(p.g(), "b.hts"), "B|");
  }
  ASSERT_TRUE(TemplCacheWatches(p.dir() + "b.hts"));
  GlobalDataPtr record(GlobalDataInit(p.g()));
  ASSERT_NE(TabTemplAdd(record.get(), "a.hts"), nullptr);
  Write(p.dir() + "b.hts", "C");
  std::this_thread::sleep_for(std::chrono::nanoseconds(2 * kNoticesFreshNs));
  ZelList* lines = TabTemplAdd(record.get(), "b.hts");
  ASSERT_NE(lines, nullptr);
  int32_t at = ZelListFirst(lines);
  EXPECT_STREQ(static_cast<char*>(ZelListNext(lines, &at)), "C");
}
