// The running server while another process indexes into its collection:
// the shipped search page finds the new documents at once, after 1, 2 and
// many commits, and a search being paged goes on without an error page.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "run_command.h"
#include "bridge_fixture.h"

namespace bridgetest {
namespace {

const std::filesystem::path kTemplates =
    std::filesystem::path(RORARO_SOURCE_DIR) / "site" / "templates";

// The count line of a results page: "1–5 of 12".
std::string Count(const std::string& page) {
  std::smatch m;
  if (!std::regex_search(page, m, std::regex("[0-9]+–[0-9]+ of [0-9]+"))) return "(no count)";
  return m.str();
}

// The search id of the page's "next" link.
std::string NextId(const std::string& page) {
  std::smatch m;
  if (!std::regex_search(page, m, std::regex("SearchID=([0-9]{40})"))) return "(no id)";
  return m[1].str();
}

class RevisionTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    Configure({{"HTML", "Box", RORARO_SOURCE_DIR "/site/html"},
               {"HTML", "TemplateBox", kTemplates.string()}});
  }
  // Writes count new files about alpha and indexes the folder with another
  // process, one commit per document.
  void IndexMore(int first, int count) {
    for (int i = first; i < first + count; ++i)
      site.Write("docs/more/new" + std::to_string(i) + ".txt",
                 "New alpha " + std::to_string(i) + "\nA freshword" + std::to_string(i) + ".\n");
    std::string out;
    ASSERT_EQ(RunCommand(ProgramFolder() + "/roraro-index -q --batch 1 " + site.File("coll") + " " +
                             site.File("docs"),
                         &out),
              0)
        << out;
  }
};

TEST_F(RevisionTest, SearchPageFindsWhatAnotherProcessIndexedAndOldPagesStillList) {
  Server server(site);
  ASSERT_TRUE(server.started());
  std::string page = Page(server, "/search.hts?Query=alpha&ResultCount=5");
  EXPECT_EQ(Count(page), "1–5 of 12") << page;
  std::string id = NextId(page);
  int total = 12;
  int next = 0;
  for (int commits : {1, 2, 150}) {
    SCOPED_TRACE(std::to_string(commits) + " commits");
    IndexMore(next, commits);
    next += commits;
    total += commits;
    // The search made before goes on paging: what it found, or the search
    // made again; never an error.
    page = Page(server, "/search.hts?Query=alpha&ResultCount=5&ResultOffset=5&SearchID=" + id);
    EXPECT_EQ(page.find("could not be run"), std::string::npos) << page;
    EXPECT_NE(page.find("6–10 of "), std::string::npos) << page;
    // A new search sees every commit.
    page = Page(server, "/search.hts?Query=alpha&ResultCount=5");
    EXPECT_EQ(Count(page), "1–5 of " + std::to_string(total)) << page;
    page = Page(server, "/search.hts?Query=freshword" + std::to_string(next - 1));
    EXPECT_EQ(Count(page), "1–1 of 1") << page;
    id = NextId(Page(server, "/search.hts?Query=alpha&ResultCount=5"));
  }
  EXPECT_EQ(server.Errors().find("VdkSearchNew"), std::string::npos) << server.Errors();
}

}  // namespace
}  // namespace bridgetest
