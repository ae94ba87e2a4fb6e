// Watched collections through the shipped search page: files created,
// changed, renamed and deleted, a new subfolder, a burst of files, a file
// written slowly and the folder removed, each seen by a search; the limit
// of watched folders; the collections page; roraro-index refused on a
// watched collection.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "run_command.h"
#include "bridge_fixture.h"

namespace bridgetest {
namespace {

namespace fs = std::filesystem;

const fs::path kTemplates = fs::path(RORARO_SOURCE_DIR) / "site" / "templates";

// How many results the search page counts for a query ("0" for none).
std::string Found(const Server& server, const std::string& query) {
  const std::string page = Page(server, "/search.hts?Query=" + query);
  std::smatch m;
  if (std::regex_search(page, m, std::regex("[0-9]+–[0-9]+ of ([0-9]+)"))) return m[1].str();
  if (page.find("class=\"count\"") != std::string::npos) return "0";
  return "(no count)";
}

// Asks until the page counts `expected` results (a watch applies changes
// a moment after they happen; on a loaded machine of two cores a burst of
// files takes its time); the last count after a minute otherwise.
std::string FoundSoon(const Server& server, const std::string& query, const std::string& expected) {
  std::string found;
  for (int i = 0; i < 600; ++i) {
    found = Found(server, query);
    if (found == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return found;
}

class WatchTest : public BridgeTest {
 protected:
  void Watch(const std::vector<Site::Setting>& extra = {}) {
    std::vector<Site::Setting> all = {{"HTML", "Box", RORARO_SOURCE_DIR "/site/html"},
                                      {"HTML", "TemplateBox", kTemplates.string()},
                                      {"Fulltext", "Watch1", "1"},
                                      {"Fulltext", "WatchQuiet", "100"},
                                      {"Fulltext", "WatchPoll", "1"}};
    all.insert(all.end(), extra.begin(), extra.end());
    Configure(all);
  }
};

TEST_F(WatchTest, ChangesInTheFolderReachTheSearchByThemselves) {
  Watch();
  Server server(site);
  ASSERT_TRUE(server.started());
  ASSERT_EQ(Found(server, "alpha"), "12");

  site.Write("docs/new.txt", "Zebra notes\nA zebra crossed.\n");
  EXPECT_EQ(FoundSoon(server, "zebra", "1"), "1");

  site.Write("docs/new.txt", "Yak notes\nA yak instead.\n");
  EXPECT_EQ(FoundSoon(server, "yak", "1"), "1");
  EXPECT_EQ(Found(server, "zebra"), "0");

  fs::rename(site.File("docs/new.txt"), site.File("docs/renamed.txt"));
  for (int i = 0; i < 600; ++i) {
    if (Page(server, "/search.hts?Query=yak").find("renamed.txt") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string page = Page(server, "/search.hts?Query=yak");
  EXPECT_NE(page.find("renamed.txt"), std::string::npos) << page;
  EXPECT_EQ(page.find("new.txt"), std::string::npos) << page;
  EXPECT_EQ(Found(server, "yak"), "1");

  fs::remove(site.File("docs/renamed.txt"));
  EXPECT_EQ(FoundSoon(server, "yak", "0"), "0");

  site.Write("docs/sub/deeper/one.txt", "Quokka one\nA quokka.\n");
  site.Write("docs/sub/deeper/two.txt", "Quokka two\nAnother quokka.\n");
  EXPECT_EQ(FoundSoon(server, "quokka", "2"), "2");

  for (int i = 0; i < 1000; ++i)
    site.Write("docs/burst/b" + std::to_string(i) + ".txt",
               "Burst\nburstword " + std::to_string(i));
  EXPECT_EQ(FoundSoon(server, "burstword", "1000"), "1000");

  {
    // Written in two parts with a pause longer than the quiet time: what
    // the search finds in the end is the whole file.
    std::ofstream slow(site.File("docs/slow.txt"));
    slow << "Slow file\nslowfirst " << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    slow << "slowsecond\n" << std::flush;
  }
  EXPECT_EQ(FoundSoon(server, "slowsecond", "1"), "1");
  EXPECT_EQ(Found(server, "slowfirst"), "1");

  // The collections page tells that it is watched and when it last changed.
  page = Page(server, "/collections.hts");
  EXPECT_NE(page.find("yes, folders: 1"), std::string::npos) << page;
  EXPECT_NE(page.find("last change 20"), std::string::npos) << page;

  // The folder removed: said so, and the documents stay.
  fs::remove_all(site.File("docs"));
  for (int i = 0; i < 600 && server.Errors().find("is gone") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(server.Errors().find("Watched folder " + site.File("docs") + " of collection"),
            std::string::npos)
      << server.Errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a poll has passed
  EXPECT_EQ(Found(server, "alpha"), "12");
  EXPECT_EQ(Found(server, "burstword"), "1000");
}

TEST_F(WatchTest, AtTheLimitOfWatchedFoldersTheFolderIsPolled) {
  site.Write("docs/a/b/c.txt", "Nested\nnestedword\n");
  fs::remove_all(site.File("coll"));
  ASSERT_TRUE(BuildCollection(site.File("coll"), {site.File("docs")}));
  Watch({{"Fulltext", "WatchLimit", "2"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  for (int i = 0; i < 600 && server.Errors().find("rescanned every") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(server.Errors().find("the limit of folders followed by change notices (2) is "
                                 "reached; its folders are rescanned every 1 s instead"),
            std::string::npos)
      << server.Errors();
  site.Write("docs/a/b/d.txt", "Polled\npolledword\n");
  EXPECT_EQ(FoundSoon(server, "polledword", "1"), "1");
  fs::remove(site.File("docs/a/b/c.txt"));
  EXPECT_EQ(FoundSoon(server, "nestedword", "0"), "0");
  EXPECT_NE(Page(server, "/collections.hts").find("rescanned at an interval"), std::string::npos);
}

// The indexing page on a watched collection gives the run to its watch,
// which follows the new folder from then on.
TEST_F(WatchTest, TheIndexingPageHandsAFolderToTheWatch) {
  Watch();
  Server server(site);
  ASSERT_TRUE(server.started());
  site.Write("extra/one.txt", "Extra\nAn okapi.\n");
  std::string page =
      Page(server, "/index.hts?Start=1&Collection=data&Folder=" + site.File("extra"));
  EXPECT_EQ(page.find("class=\"error\""), std::string::npos) << page;
  for (int i = 0; i < 1200 && page.find("finished.") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    page = Page(server, "/index.hts?Watch=1&Collection=data");
  }
  EXPECT_NE(page.find("Indexing into <b>data</b>: finished."), std::string::npos) << page;
  EXPECT_NE(page.find("indexed 1 &middot; unchanged 0"), std::string::npos) << page;
  EXPECT_EQ(Found(server, "okapi"), "1");
  site.Write("extra/two.txt", "Extra\nA second okapi.\n");
  EXPECT_EQ(FoundSoon(server, "okapi", "2"), "2");
  EXPECT_NE(Page(server, "/collections.hts").find("yes, folders: 2"), std::string::npos);
}

TEST_F(WatchTest, RoraroIndexLeavesAWatchedCollectionToTheServer) {
  Watch();
  Server server(site);
  ASSERT_TRUE(server.started());
  // Watched once the page says so: the watch holds the collection then.
  for (int i = 0; i < 600; ++i) {
    if (Page(server, "/collections.hts").find("yes, folders: 1") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string out;
  EXPECT_EQ(RunCommand(
                ProgramFolder() + "/roraro-index -q " + site.File("coll") + " " + site.File("docs"),
                &out),
            3);
  EXPECT_NE(out.find("roraro-index: the server (process " + std::to_string(server.pid()) +
                     ") keeps " + site.File("coll") + " current"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("locked"), std::string::npos) << out;
}

}  // namespace
}  // namespace bridgetest
