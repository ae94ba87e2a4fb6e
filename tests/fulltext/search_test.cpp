// Searches through pages: the SOURCE listing, RESULT with its DOC.* columns,
// paging over a reused search id, the search cache, #DOC with the marked
// document text, and the failures of a search.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bridge_fixture.h"

namespace bridgetest {
namespace {

// The page that most tests here read. The second line is picked apart by name with Value, the row
// lines by Rows. The labels hits= and doc= are printed even when their column is empty, so a test
// can look for "hits= doc=" to prove that a column holds nothing.
constexpr char kResults[] =
    "#DEFINE Fields 'title ZEL_Rank ZEL_Source score'\n"
    "#QUERY\n"
    "id=$SearchID retrieved=$Retrieved merged=$Merged error=$Error\n"
    "#DO(RESULT)\n"
    "row $DOC.ZEL_Rank $DOC.ZEL_Source [$DOC.title] hits=$DOC.Highlights doc=$DOC.DOC\n"
    "#DONE(RESULT)\n";

// The rows of a results page, as "rank source [title]".
std::vector<std::string> Rows(const std::string& page) {
  std::vector<std::string> rows;
  size_t at = 0;
  // A row is cut from behind "row " to the first closing bracket, so titles must hold no bracket
  // and no other text on the page may contain "row " with its blank. "row 0 data [Alpha document
  // 00] hits=" gives "0 data [Alpha document 00]".
  while ((at = page.find("row ", at)) != std::string::npos) {
    size_t end = page.find(']', at);
    rows.push_back(page.substr(at + 4, end + 1 - at - 4));
    at = end;
  }
  return rows;
}

using SearchTest = BridgeTest;

TEST_F(SearchTest, SourceListsOpenCollectionsInTableOrder) {
  // "Data" and "data" are two collections; "Data" has the lower bucket.
  Configure({{"Fulltext", "CollectionCount", "2"},
             {"Fulltext", "Name2", "Data"},
             {"Fulltext", "Path2", "./coll"}});
  // SourceName is printed once before the loop, where it stands for the first row of the table,
  // and then once per row inside it.
  Template("src.hts",
           "#LOADINFO\n"
           "first=$SourceName\n"
           "#DO(SOURCE)\n"
           "source $SourceName type=$SearchType profile=[$ProfileType] fields=[$SourceFields]\n"
           "#DONE(SOURCE)\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string page = Page(server, "/src.hts");
  EXPECT_EQ(Value(page, "first"), "Data");
  const size_t upper =
      page.find("source Data type=Search profile=[] fields=[vdkvgwkey source date title");
  const size_t lower = page.find("source data type=Search");
  // Both positions are checked before they are compared: a missing "data" row would give npos, the
  // largest value, and the order check alone would pass.
  EXPECT_NE(upper, std::string::npos) << page;
  EXPECT_NE(lower, std::string::npos) << page;
  EXPECT_LT(upper, lower);
  EXPECT_EQ(page.find(" ]"), std::string::npos) << "no trailing blank in SourceFields";
}

TEST_F(SearchTest, NoCollectionGivesAnEmptySourceTable) {
  Configure({{"Fulltext", "CollectionCount", "0"}});
  Template("src.hts", "#LOADINFO\n#DO(SOURCE)\nsource $SourceName\n#DONE(SOURCE)\nend\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  // The comparison is exact, so it also proves that the directive lines leave no blank lines
  // behind and that the loop body is not run for an empty table.
  EXPECT_EQ(Page(server, "/src.hts"), "end\n");
}

TEST_F(SearchTest, PagesThroughOneSearchWithItsId) {
  Template("q.hts", kResults);
  Server server(site);
  ASSERT_TRUE(server.started());
  // Sorting by title fixes the order, so the pages can be joined and compared. The follow-up
  // requests name no SortSpec and still have to continue in this order.
  std::string page = Page(server, "/q.hts?Query=alpha&SortSpec=title&ResultCount=5");
  const std::string id = Value(page, "id");
  ASSERT_EQ(id.size(), 40u) << page;
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(Value(page, "retrieved"), "12");
  EXPECT_EQ(Value(page, "error"), "");
  std::vector<std::string> all = Rows(page);
  ASSERT_EQ(all.size(), 5u) << page;
  // Twelve hits in pages of five give 5, 5 and 2 rows. Offset 15 lies past the end: it adds no
  // row, but the page still reports the same id and the same total.
  for (int offset : {5, 10, 15}) {
    // The query is not read again for a cached search: it could be anything.
    page =
        Page(server, "/q.hts?Query=nothing&ResultCount=5&ResultOffset=" + std::to_string(offset) +
                         "&SearchID=" + id);
    EXPECT_EQ(Value(page, "id"), id);
    EXPECT_EQ(Value(page, "retrieved"), "12");
    for (const std::string& row : Rows(page)) all.push_back(row);
  }
  // This has to stop the test on failure, because the loop below indexes twelve entries.
  ASSERT_EQ(all.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    char expected[64];
    // The rank is printed without padding and the title with two digits, so entry 3 is "3 data
    // [Alpha document 03]". Ranks run on across pages instead of starting at 0 on each one.
    std::snprintf(expected, sizeof expected, "%d data [Alpha document %02d]", i, i);
    EXPECT_EQ(all[size_t(i)], expected);
  }
}

TEST_F(SearchTest, ColumnsHitTermsAndDocumentLimit) {
  Template("q.hts", kResults);
  Server server(site);
  ASSERT_TRUE(server.started());
  // Without ResultCount up to 50 rows; hit terms only with Highlights on.
  std::string page = Page(server, "/q.hts?Query=alpha&SortSpec=title&Highlights=yes");
  EXPECT_EQ(Rows(page).size(), 12u);
  EXPECT_NE(page.find("hits=Alpha doc="), std::string::npos) << page;
  // The value "true" does not switch the hit terms on, so the same search leaves the column empty.
  page = Page(server, "/q.hts?Query=alpha&Highlights=true");
  EXPECT_NE(page.find("hits= doc="), std::string::npos);
  // DocumentCount 3 with ResultOffset 2: only rank 2 carries its text.
  page = Page(server,
              "/q.hts?Query=alpha&SortSpec=title&ResultOffset=2&ResultCount=3&DocumentCount=3");
  EXPECT_NE(page.find("row 2 data [Alpha document 02] hits= doc=Alpha document 02\n"
                      "This text is about alpha, number 2."),
            std::string::npos)
      << page;
  // DocumentCount is measured from the start of the whole list, not from the page. Ranks 0 to 2
  // are within the limit of 3, and this page shows ranks 2 to 4, so rank 3 already comes without
  // text.
  EXPECT_NE(page.find("row 3 data [Alpha document 03] hits= doc=\n"), std::string::npos);
  // Nothing past the end of the list.
  page = Page(server, "/q.hts?Query=alpha&ResultOffset=12");
  EXPECT_TRUE(Rows(page).empty());
}

TEST_F(SearchTest, SeventhSearchPushesOutTheOldest) {
  Template("q.hts", kResults);
  Template("d.hts",
           "#DEFINE Fields "
           "'ZEL_Rank'\n#DOC\nid=$SearchID\n#DO(RESULT)\nrank=$DOC.ZEL_Rank\n#DONE(RESULT)\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  std::vector<std::string> ids;
  // The queries are identical, yet a request without an id makes a new search and takes a place in
  // the cache. After the seventh, ids[1] to ids[6] are left.
  for (int i = 0; i < 7; ++i) {
    ids.push_back(Value(Page(server, "/q.hts?Query=alpha&ResultCount=1"), "id"));
    ASSERT_EQ(ids.back().size(), 40u);
  }
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 7u) << "ids are unique";
  // The oldest search is gone: #QUERY makes a new one, #DOC shows rank 0 of
  // a new one; the second is still there.
  EXPECT_NE(Value(Page(server, "/q.hts?Query=alpha&SearchID=" + ids[0]), "id"), ids[0]);
  // The order of these requests matters. Asking for ids[0] made another new search, which pushed
  // out ids[1], so ids[2] is now the oldest one that can still be found.
  EXPECT_EQ(Value(Page(server, "/q.hts?Query=alpha&SearchID=" + ids[2]), "id"), ids[2]);
  // The request needs its own Query because ids[1] is gone and #DOC has to search again. The rank
  // of 7 belonged to the lost search and is not applied to the new one.
  std::string page = Page(server, "/d.hts?Query=alpha&ZEL_Rank=7&SearchID=" + ids[1]);
  EXPECT_NE(Value(page, "id"), ids[1]);
  EXPECT_EQ(Value(page, "rank"), "0");
  // An id that is no id at all is just not in the cache.
  page = Page(server, "/q.hts?Query=alpha&ResultCount=1&SearchID=../../x");
  EXPECT_EQ(Value(page, "id").size(), 40u);
}

TEST_F(SearchTest, DocShowsOneDocumentWithItsHitsMarked) {
  // HighlightsInline takes its value from the request's Marks parameter, so one template serves
  // the requests with marking on and those with marking off.
  Template("d.hts",
           "#NSUB OFF\n"
           "#DEFINE Fields 'title ZEL_Rank'\n"
           "#DEFINE HighlightsInline $Marks\n"
           "#DOC\n"
           "#DO(RESULT)\n"
           "rank=$DOC.ZEL_Rank count=$HighlightCount\n"
           "text:$DOC.DOC:end\n"
           "#DONE(RESULT)\n");
  Template("q.hts", kResults);
  Server server(site);
  ASSERT_TRUE(server.started());
  // The query joins two words so that the list holds documents with different hits. The #DOC
  // requests below carry no Query and depend on this search still being cached.
  const std::string id =
      Value(Page(server, "/q.hts?Query=alpha+OR+fox&SortSpec=title&ResultCount=1"), "id");
  // fox.txt sorts after the twelve alpha documents: rank 12.
  std::string page = Page(server, "/d.hts?Marks=Y&ZEL_Rank=12&SearchID=" + id);
  EXPECT_EQ(Value(page, "rank"), "12");
  EXPECT_EQ(Value(page, "count"), "3");
  // The three marked words agree with the count of 3 above. Everything between the markers must be
  // the document's own text, line ends included.
  EXPECT_NE(page.find("text:The quick brown {hl_on}fox{hl_of}\nA {hl_on}fox{hl_of} jumps over the "
                      "lazy dog; the {hl_on}fox{hl_of} runs.\n:end"),
            std::string::npos)
      << page;
  // Marking off: no markers; a document without hits counts 0.
  page = Page(server, "/d.hts?Marks=N&ZEL_Rank=12&SearchID=" + id);
  EXPECT_EQ(page.find("{hl_on}"), std::string::npos);
  page = Page(server, "/d.hts?Marks=Y&ZEL_Rank=3&SearchID=" + id);
  EXPECT_EQ(Value(page, "rank"), "3");
  EXPECT_NE(page.find("{hl_on}alpha{hl_of}"), std::string::npos);
  // A rank out of range lists nothing.
  page = Page(server, "/d.hts?Marks=Y&ZEL_Rank=99&SearchID=" + id);
  EXPECT_EQ(page.find("rank="), std::string::npos) << page;
}

TEST_F(SearchTest, LongDocumentComesBackWhole) {
  std::string text = "Long beginning\n";
  while (text.size() < 35000) text += "filler words about a long zebra text. ";
  text += "zebra ending\n";
  site.Write("more/long.txt", text);
  ASSERT_TRUE(BuildCollection(site.File("coll2"), {site.File("more")}));
  // Path1 is pointed at the new collection, so the long document is the one document searched.
  Configure({{"Fulltext", "Path1", "./coll2"}});
  Template("d.hts",
           "#NSUB OFF\n#DEFINE HighlightsInline Y\n#DOC\n#DO(RESULT)\n[$DOC.DOC]\n#DONE(RESULT)\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  std::string page = Page(server, "/d.hts?Query=beginning");
  // "Long beginning" and its line end are 15 characters. The marked first line is written out by
  // hand and the rest is taken from position 15 unchanged, since the searched word does not occur
  // again.
  std::string expected = "[Long {hl_on}beginning{hl_of}\n" + text.substr(15) + "]\n";
  EXPECT_EQ(page, expected);
}

TEST_F(SearchTest, BadQueryReportsTheEngineStatus) {
  Template("q.hts", kResults);
  Server server(site);
  ASSERT_TRUE(server.started());
  // AND lacks its right side. The failure must show in the page as a status with no id and no
  // rows, and again in the server's error output with the same code.
  std::string page = Page(server, "/q.hts?Query=dog+AND");
  EXPECT_EQ(Value(page, "error"), "-30");
  EXPECT_EQ(Value(page, "id"), "");
  EXPECT_TRUE(Rows(page).empty());
  // The server goes on serving.
  EXPECT_EQ(Value(Page(server, "/q.hts?Query=alpha"), "retrieved"), "12");
  server.Stop();
  EXPECT_NE(server.Errors().find("VdkSearchNew failed with code -30\n"), std::string::npos);
}

TEST_F(SearchTest, DeliverToAndKeysNarrowTheSearch) {
  site.Write("other/zed.txt", "Alpha in another collection\n");
  ASSERT_TRUE(BuildCollection(site.File("coll2"), {site.File("other")}));
  Configure({{"Fulltext", "CollectionCount", "2"},
             {"Fulltext", "Name2", "other"},
             {"Fulltext", "Path2", "./coll2"}});
  Template("q.hts", kResults);
  Server server(site);
  ASSERT_TRUE(server.started());
  EXPECT_EQ(Value(Page(server, "/q.hts?Query=alpha"), "retrieved"), "13");
  std::string page = Page(server, "/q.hts?Query=alpha&DeliverTo=nosuch,other");
  EXPECT_EQ(Value(page, "retrieved"), "1");
  EXPECT_NE(page.find("row 0 other [Alpha in another collection]"), std::string::npos) << page;
  // Only names that are not open: no search at all, never every collection.
  page = Page(server, "/q.hts?Query=alpha&DeliverTo=nosuch");
  EXPECT_EQ(Value(page, "error"), "-33") << page;
  EXPECT_TRUE(Rows(page).empty()) << page;
  const std::string keys =
      site.File("docs/doc03.txt") + "%60" + site.File("docs/doc05.txt") + "+%0D";
  EXPECT_EQ(Value(Page(server, "/q.hts?Query=alpha&VdkVgwKey=" + keys), "retrieved"), "2");
}

TEST_F(SearchTest, CollectionNamesWithBlanksAreChosenWhole) {
  // "sp" and "sp ace" both open: DeliverTo=sp+ace is the one collection,
  // not "sp" and a word that names nothing.
  site.Write("other/zed.txt", "Alpha in the spaced collection\n");
  ASSERT_TRUE(BuildCollection(site.File("coll2"), {site.File("other")}));
  site.Write("third/one.txt", "Alpha in the short one\n");
  ASSERT_TRUE(BuildCollection(site.File("coll3"), {site.File("third")}));
  Configure({{"Fulltext", "CollectionCount", "3"},
             {"Fulltext", "Name2", "sp ace"},
             {"Fulltext", "Path2", "./coll2"},
             {"Fulltext", "Name3", "sp"},
             {"Fulltext", "Path3", "./coll3"}});
  Template("q.hts", kResults);
  Server server(site);
  ASSERT_TRUE(server.started());
  struct Case {
    const char* deliverTo;
    std::vector<std::string> rows;
  } cases[] = {
      {"sp+ace", {"0 sp ace [Alpha in the spaced collection]"}},
      {"sp", {"0 sp [Alpha in the short one]"}},
      {"sp&DeliverTo=sp+ace",
       {"0 sp [Alpha in the short one]", "1 sp ace [Alpha in the spaced collection]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deliverTo);
    std::string page =
        Page(server, std::string("/q.hts?Query=alpha+in&SortSpec=title&DeliverTo=") + c.deliverTo);
    EXPECT_EQ(Rows(page), c.rows) << page;
  }
}

TEST_F(SearchTest, SimilarDocumentsLeaveTheDocumentOut) {
  Template("q.hts", kResults);
  Server server(site);
  ASSERT_TRUE(server.started());
  std::string page = Page(server, "/q.hts?SimilarTo=" + site.File("docs/doc03.txt"));
  EXPECT_EQ(Value(page, "retrieved"), "11") << page;  // the other alpha documents
  EXPECT_EQ(page.find("[Alpha document 03]"), std::string::npos) << page;
  EXPECT_EQ(page.find("[The quick brown fox]"), std::string::npos) << page;
  // A key no collection holds: nothing is like it.
  page = Page(server, "/q.hts?SimilarTo=/no/such/file");
  EXPECT_EQ(Value(page, "retrieved"), "0") << page;
  EXPECT_EQ(Value(page, "error"), "") << page;
}

TEST_F(SearchTest, AllWordsByDefaultAndAnyWordsWhenNoneHasAll) {
  Template("q.hts", std::string(kResults) + "fallback=$AnyWordsFallback\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  struct Case {
    const char* query;
    const char* retrieved;
    const char* fallback;
  } cases[] = {
      {"Query=alpha+number", "12", ""},  // every alpha document has both
      {"Query=fox+number", "13", "1"},   // none has both: those with either, said so
      {"Query=fox+zzqxw", "1", "1"},
      {"Query=zzqxw+yyvqj", "0", ""},             // none has either
      {"Query=fox+number&AnyWords=1", "13", ""},  // the choice: any of the words
      {"Query=fox+OR+number", "13", ""},          // an operator keeps its meaning
      {"Query=fox+AND+number", "0", ""},
      {"Query=%22number+alpha%22", "0", ""},  // a phrase stays a phrase
      {"Query=alpha+-number", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::string page = Page(server, std::string("/q.hts?") + c.query);
    EXPECT_EQ(Value(page, "retrieved"), c.retrieved) << page;
    EXPECT_EQ(Value(page, "fallback"), c.fallback) << page;
  }
}

}  // namespace
}  // namespace bridgetest
