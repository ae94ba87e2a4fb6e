// Searches of one open session while another writer commits to the
// collection: every new search sees the latest revision, and what the
// session read before (searches being paged, its kept suggestions, stem
// lists and facet tables) goes on working without an error.
#include <filesystem>
#include <set>

#include "corpus.h"

namespace enginetest {
namespace {

std::string Numbered(const char* stem, int i) { return std::string(stem) + std::to_string(i); }

// Writes count files "<stem><i>.txt" under dir/<folder>, each with the word
// "common", its own word "<stem><i>" and a shared misspellable word.
void WriteFiles(const TempDir& dir, const std::string& folder, const char* stem, int first,
                int count) {
  for (int i = first; i < first + count; ++i) {
    dir.Write(folder + "/" + Numbered(stem, i) + ".txt",
              "common " + Numbered(stem, i) + " elephant running quickly\n");
  }
}

int FacetTotal(VdkSearch s, const char* facet) {
  auto arg = VdkBlock<VdkFacetArg>();
  VdkFacets* raw = nullptr;
  if (VdkSearchGetFacets(s, &arg, &raw) != 0) return -1;
  VdkFacetsPtr facets(raw);
  int total = 0;
  for (int i = 0; i < facets->count; ++i)
    if (std::string(facets->counts[i].facet) == facet) total += facets->counts[i].count;
  return total;
}

// Another session (its own writable database, as another process has)
// indexes `count` new files, committing after each one; with compact it
// then puts a compacted copy in the collection's place, as roraro-index
// does after a run.
void CommitElsewhere(const TempDir& dir, const std::string& collPath, int count,
                     bool compact = false) {
  WriteFiles(dir, "docs/new", "fresh", 0, count);
  Engine writer;
  {
    VdkCollectionPtr c(writer.Open(collPath));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(writer.Index(c.get(), {dir.path() + "/docs"}, 0, 1), 0);
    ASSERT_EQ(writer.lastReport.added, count);
  }
  if (compact) {
    auto arg = VdkBlock<VdkCollectionCompactArg>();
    arg.path = collPath.c_str();
    ASSERT_EQ(VdkCollectionCompact(writer.session, &arg), 0);
  }
}

// Compacted after the commits, the collection is another database in the
// same folder, at the same revision number.
class RevisionTest : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(RevisionTest, AnOpenSessionSeesAnotherWritersCommitsAndKeepsWorking) {
  const auto [commits, compact] = GetParam();
  TempDir dir;
  WriteFiles(dir, "docs/old", "old", 0, 3);
  const std::string collPath = dir.path() + "/coll";
  Engine engine;
  ASSERT_EQ(engine.Build(collPath, {dir.path() + "/docs"}), 0);
  VdkCollectionPtr coll(engine.Open(collPath));
  ASSERT_NE(coll, nullptr);

  // Fill every cache of the session: suggestions (the OR keeps a word no
  // document has from emptying the result), stem lists (hit terms of
  // a stemmed word), the facet table and the document readings.
  VdkSearch before = engine.Search("common OR runs OR elefant");
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(engine.Info(before).retrieved, 3);
  EXPECT_EQ(FacetTotal(before, "type"), 3);
  ASSERT_FALSE(engine.HitTerms(before, 0).empty());
  ASSERT_EQ(engine.Fields(before, 0, 3, {"vdkvgwkey"}).size(), 3u);
  // And the word lists of wildcards, one with no word yet.
  VdkSearch wild = engine.Search("old* OR fresh*");
  ASSERT_NE(wild, nullptr);
  ASSERT_EQ(engine.HitTerms(wild, 0).size(), 1u);
  VdkSearchFree(wild);

  CommitElsewhere(dir, collPath, commits, compact);

  // The old search still lists, reads and streams what it found.
  EXPECT_EQ(engine.Column(before, "vdkvgwkey").size(), 3u) << engine.lastStatus;
  EXPECT_NE(engine.Stream(before, 0, true).find("common"), std::string::npos);
  EXPECT_FALSE(engine.HitTerms(before, 1).empty()) << engine.lastStatus;
  EXPECT_GE(FacetTotal(before, "type"), 3);

  // A new search sees every commit, with the same query as before (its
  // suggestion was kept) and with new ones.
  for (const char* query : {"common OR runs OR elefant", "common", "fresh0", "fresh*", "elefant"}) {
    SCOPED_TRACE(query);
    VdkSearch s = engine.Search(query);
    ASSERT_NE(s, nullptr) << engine.lastStatus;
    const int expected = std::string(query) == "fresh0"   ? 1
                         : std::string(query) == "fresh*" ? commits
                                                          : 3 + commits;
    if (std::string(query) == "fresh*") {
      const std::vector<std::string> hits = engine.HitTerms(s, 0);
      ASSERT_EQ(hits.size(), 1u);
      EXPECT_EQ(hits[0].rfind("fresh", 0), 0u) << hits[0];
    }
    EXPECT_EQ(engine.Info(s).retrieved, std::string(query) == "elefant" ? 0 : expected);
    EXPECT_EQ(engine.Column(s, "vdkvgwkey").size(),
              static_cast<size_t>(std::string(query) == "elefant" ? 0 : expected));
    if (std::string(query) == "common") {
      EXPECT_EQ(FacetTotal(s, "type"), 3 + commits);
      std::set<std::string> hits;
      for (int r = 0; r < engine.Info(s).retrieved; ++r)
        for (const std::string& t : engine.HitTerms(s, r)) hits.insert(t);
      EXPECT_TRUE(hits.count("common")) << engine.lastStatus;
      EXPECT_NE(engine.Stream(s, 3 + commits - 1, true).find("[common]"), std::string::npos);
    }
    if (std::string(query) == "elefant") {
      auto arg = VdkBlock<VdkSearchInfoArg>();
      VdkSearchInfo* raw = nullptr;
      ASSERT_EQ(VdkSearchGetInfo(s, &arg, &raw), 0);
      VdkSearchInfoPtr info(raw);
      EXPECT_STREQ(info->suggestion, "elephant");
    }
    VdkSearchFree(s);
  }
  VdkSearchFree(before);
  for (const std::string& m : engine.messages) {
    EXPECT_EQ(m.find("DatabaseModified"), std::string::npos) << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Commits, RevisionTest,
                         ::testing::Combine(::testing::Values(1, 2, 150), ::testing::Bool()));

// A search paged past its first window (which the first match keeps) while
// another writer commits many times: the later pages are matched again and
// read, without an error.
class RevisionPagingTest : public ::testing::TestWithParam<bool> {};

// Compacted after the commits, the search cannot be reopened (its shard is
// another database) and is made again.
TEST_P(RevisionPagingTest, ASearchPagedAcrossManyCommitsGoesOnListing) {
  const bool compact = GetParam();
  TempDir dir;
  WriteFiles(dir, "docs/old", "old", 0, 1200);
  const std::string collPath = dir.path() + "/coll";
  Engine engine;
  ASSERT_EQ(engine.Build(collPath, {dir.path() + "/docs"}), 0);
  VdkCollectionPtr coll(engine.Open(collPath));
  ASSERT_NE(coll, nullptr);
  VdkSearch s = engine.Search("common", {}, "title asc");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(engine.Info(s).retrieved, 1200);
  ASSERT_EQ(engine.Fields(s, 0, 20, {"vdkvgwkey"}).size(), 20u);

  CommitElsewhere(dir, collPath, 150, compact);

  // The first window lists what the search found; the pages past it are
  // matched over the latest revision, where the new files sort first. A
  // search made again lists the latest revision from the first page on.
  std::set<std::string> keys;
  for (int first = 0; first < 1200; first += 100) {
    auto rows = engine.Fields(s, first, 100, {"vdkvgwkey"});
    ASSERT_EQ(rows.size(), 100u) << "page at " << first << ": " << engine.lastStatus << " "
                                 << (engine.messages.empty() ? "" : engine.messages.back());
    for (auto& row : rows) {
      if (first < 1000 && !compact) {
        EXPECT_EQ(row[0].find("fresh"), std::string::npos) << row[0];
      }
      keys.insert(row[0]);
    }
  }
  if (compact) {
    EXPECT_EQ(keys.size(), 1200u);
    EXPECT_EQ(engine.Info(s).retrieved, 1350);
  } else {
    EXPECT_EQ(keys.size(), 1050u);  // 150 of the later pages are listed in the first window
  }
  EXPECT_NE(engine.Stream(s, 1150, false).find("common"), std::string::npos) << engine.lastStatus;
  VdkSearchFree(s);

  VdkSearch again = engine.Search("common");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(engine.Info(again).retrieved, 1350);
  VdkSearchFree(again);
  for (const std::string& m : engine.messages) {
    EXPECT_EQ(m.find("DatabaseModified"), std::string::npos) << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Compacted, RevisionPagingTest, ::testing::Bool());

// Every facet count of a search as "facet value count" rows.
std::vector<std::string> FacetRows(VdkSearch s) {
  auto arg = VdkBlock<VdkFacetArg>();
  arg.now = 1700000000;
  VdkFacets* raw = nullptr;
  std::vector<std::string> rows;
  if (VdkSearchGetFacets(s, &arg, &raw) != 0) return rows;
  VdkFacetsPtr facets(raw);
  for (int i = 0; i < facets->count; ++i) {
    rows.push_back(std::string(facets->counts[i].facet) + " " + facets->counts[i].value + " " +
                   std::to_string(facets->counts[i].count));
  }
  return rows;
}

// A session that searched earlier revisions makes the table of the values
// of a later one from its earlier table and the documents added since:
// its counts and folding are those of a session that makes it anew, after
// files were added (some with the text of others, some of another type),
// changed and deleted.
TEST(RevisionFacets, ALaterRevisionCountsAsAFreshSessionDoes) {
  TempDir dir;
  WriteFiles(dir, "docs", "first", 0, 6);
  dir.Write("docs/same1.txt", "common shared words\n");
  const std::string collPath = dir.path() + "/coll";
  Engine engine;
  ASSERT_EQ(engine.Build(collPath, {dir.path() + "/docs"}), 0);
  VdkCollection c = engine.Open(collPath);
  ASSERT_NE(c, nullptr);
  ASSERT_FALSE(FacetRows(engine.Search("common", {c})).empty());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    WriteFiles(dir, "docs", "later", 10 * round, 3);
    dir.Write("docs/same" + std::to_string(round + 2) + ".txt", "common shared words\n");
    dir.Write("docs/page" + std::to_string(round) + ".html",
              "<html><head><title>p</title></head><body>common page</body></html>");
    dir.Write("docs/first0.txt", "common first0 changed " + std::to_string(round) + "\n");
    std::filesystem::remove(dir.path() + "/docs/first" + std::to_string(round + 1) + ".txt");
    ASSERT_EQ(engine.Index(c, {dir.path() + "/docs"}), 0);
    VdkSearch later = engine.Search("common", {c});
    ASSERT_NE(later, nullptr);
    Engine fresh;
    VdkCollection again = fresh.Open(collPath);
    ASSERT_NE(again, nullptr);
    VdkSearch anew = fresh.Search("common", {again});
    ASSERT_NE(anew, nullptr);
    EXPECT_EQ(FacetRows(later), FacetRows(anew));
    EXPECT_EQ(engine.Info(later).retrieved, fresh.Info(anew).retrieved);
    EXPECT_EQ(engine.Column(later, "vdkvgwkey"), fresh.Column(anew, "vdkvgwkey"));
  }
}

}  // namespace
}  // namespace enginetest
