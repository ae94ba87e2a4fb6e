// The shipped search pages (site/) on a collection of the test: results
// with paging links, the document with its hits marked, the collections
// page, and an indexing run through the indexing page.
#include <chrono>
#include <string>
#include <thread>

#include "bridge_fixture.h"

namespace bridgetest {
namespace {

class ShippedSiteTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    Configure({{"HTML", "Box", RORARO_SOURCE_DIR "/site/html"},
               {"HTML", "TemplateBox", RORARO_SOURCE_DIR "/site/templates"}});
  }
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(ShippedSiteTest, SearchPagesThroughResultsAndShowsMarkedDocument) {
  Server server(site);
  ASSERT_TRUE(server.started());
  std::string page = Page(server, "/search.hts?Query=alpha&ResultCount=5");
  EXPECT_NE(page.find("Documents 1 to 5 of 12 for <b>alpha</b>"), std::string::npos) << page;
  EXPECT_EQ(Count(page, "<li><a class=\"title\""), 5u);
  EXPECT_NE(page.find("Page 1 of 3"), std::string::npos);
  EXPECT_EQ(page.find("Previous"), std::string::npos);
  const size_t next = page.find("ResultOffset=5\">Next");
  ASSERT_NE(next, std::string::npos) << page;
  const size_t id = page.rfind("SearchID=", next);
  const std::string searchId = page.substr(id + 9, 40);
  page = Page(server, "/search.hts?Query=alpha&SearchID=" + searchId + "&ResultCount=5&ResultOffset=10");
  EXPECT_NE(page.find("Documents 11 to 12 of 12"), std::string::npos) << page;
  EXPECT_NE(page.find("Page 3 of 3"), std::string::npos);
  EXPECT_NE(page.find("ResultOffset=5\">&laquo; Previous"), std::string::npos);
  EXPECT_EQ(page.find("Next"), std::string::npos);

  page = Page(server, "/search.hts?Query=fox");
  const size_t link = page.find("/doc.hts?");
  ASSERT_NE(link, std::string::npos) << page;
  const std::string raw = page.substr(link, page.find('"', link) - link);
  std::string href;
  for (size_t i = 0; i < raw.size();) {
    const bool entity = raw.compare(i, 5, "&amp;") == 0;
    href += raw[i];
    i += entity ? 5 : 1;
  }
  page = Page(server, href);
  EXPECT_NE(page.find("<h1>The quick brown fox</h1>"), std::string::npos) << page;
  EXPECT_NE(page.find("3 hits for <b>fox</b>"), std::string::npos) << page;
  // The line ends of the template fall inside comments.
  EXPECT_NE(page.find("<pre class=\"doc\"><!--\n -->The quick brown <!--\n --><mark id=\"hit1\">fox</mark>"
                      "<!--\n -->\nA <!--\n --><mark id=\"hit2\">fox</mark>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<mark id=\"hit3\">fox</mark><!--\n --> runs.\n<!--\n--></pre>"), std::string::npos);
  EXPECT_NE(page.find("<nav class=\"bar\">"), std::string::npos);
}

TEST_F(ShippedSiteTest, BadQueryAndNoResultsAreExplained) {
  Server server(site);
  ASSERT_TRUE(server.started());
  EXPECT_NE(Page(server, "/search.hts?Query=dog+AND").find("The search could not be run (engine status -30)"),
            std::string::npos);
  EXPECT_NE(Page(server, "/search.hts?Query=zzzz").find("No document matches <b>zzzz</b>."),
            std::string::npos);
  // The collections chosen stay chosen in the form.
  EXPECT_NE(Page(server, "/search.hts?DeliverTo=data").find("value=\"data\" checked>"), std::string::npos);
  EXPECT_NE(Page(server, "/search.hts?DeliverTo=database").find("value=\"data\" >"), std::string::npos);
  const std::string page = Page(server, "/collections.hts");
  EXPECT_NE(page.find("<td><b>data</b></td><td class=\"fields\">vdkvgwkey source date title"),
            std::string::npos)
      << page;
}

TEST_F(ShippedSiteTest, IndexingPageRunsAndListsBadKeys) {
  site.Write("more/gnu.txt", "A gnu grazes\n");
  site.Write("more/broken.pdf", "%PDF-1.4\nno pdf");
  Server server(site);
  ASSERT_TRUE(server.started());
  std::string page = Page(server, "/index.hts?Start=1&Collection=data&Folder=" + site.File("more"));
  EXPECT_EQ(page.find("class=\"error\""), std::string::npos) << page;
  for (int i = 0; i < 200 && page.find("is finished") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    page = Page(server, "/index.hts?Watch=1&Collection=data");
  }
  EXPECT_NE(page.find("Indexing into <b>data</b> is finished."), std::string::npos) << page;
  EXPECT_NE(page.find("<li>" + site.File("more/broken.pdf") + " <span class=\"new\">new in this run</span></li>"),
            std::string::npos)
      << page;
  EXPECT_NE(Page(server, "/search.hts?Query=gnu").find("Documents 1 to 1 of 1"), std::string::npos);
  page = Page(server, "/index.hts?Start=1&Collection=nosuch&Folder=/tmp");
  EXPECT_NE(page.find("The indexing did not start (status 2)"), std::string::npos) << page;
}

}  // namespace
}  // namespace bridgetest
