// What result pages show and accept: titles taken from the document, never
// from a line of code; snippets around the hits; one result per text; the
// date and size forms of queries; excluded words alone; spelling
// suggestions.
#include <algorithm>
#include <cstring>

#include "corpus.h"

namespace enginetest {
namespace {

TEST(PresentationTitleTest, TitleComesFromTheDocumentNeverFromALineOfCode) {
  TempDir dir;
  const struct {
    const char* file;
    std::string text;
    const char* title;
  } cases[] = {
      {"page.html",
       "<html><head><title>The title</title></head><body><h1>Heading</h1></body></html>",
       "The title"},
      {"untitled.html", "<html><body><p>x</p><h2>First heading</h2><h1>Later</h1></body></html>",
       "First heading"},
      {"notes.md", "#!not a shebang\n\n## Markdown heading ##\n\ntext\n", "Markdown heading"},
      {"guide.txt", "\nUser guide\n==========\n\nSome text.\n", "User guide"},
      {"prose.txt", "A line of plain prose\nmore\n", "A line of plain prose"},
      {"run.pl", "#!/usr/bin/perl -w\nprint 1;\n", "run.pl"},
      {"code.txt", "{\n  \"key\": 1\n}\n", "code.txt"},
      {"format.txt", "Format: https://example.org/format/1.0/\n", "format.txt"},
      {"pkg/changelog", "pkg (1.0-1) unstable; urgency=medium\n\n  * Text.\n", "pkg/changelog"},
      {"pkg/copyright.gz", "", "pkg/copyright.gz"},
      {"shell.sh", "# comment\necho hello\n", "shell.sh"},
  };
  for (const auto& c : cases) {
    dir.Write(std::string("docs/") + c.file, std::strcmp(c.file, "pkg/copyright.gz") == 0
                                                 ? Gzip("Files: *\nCopyright: 2020 someone\n")
                                                 : c.text + " titleword\n");
  }
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/coll", {dir.path() + "/docs"}), 0);
  ASSERT_NE(engine.Open(dir.path() + "/coll"), nullptr);
  VdkSearch s = engine.Search(nullptr);
  ASSERT_NE(s, nullptr);
  std::map<std::string, std::string> titles;
  const auto keys = engine.Column(s, "source");
  const auto found = engine.Column(s, "title");
  for (size_t i = 0; i < keys.size(); ++i) titles[keys[i]] = found[i];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(titles[c.file], c.title);
  }
  VdkSearchFree(s);
}

class PresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteCorpus(dir);
    std::string longText;
    for (int i = 0; i < 60; ++i)
      longText += "Filler words without the animal, line " + std::to_string(i) + ".\n";
    longText += "Here the heron stands in the reeds, and a heron flies over the pond.\n";
    for (int i = 0; i < 60; ++i) longText += "More filler, line " + std::to_string(i) + ".\n";
    dir.Write("docs/long.txt", longText);
    dir.Write("docs/twin/a.txt", "Twin copy about otters.\n");
    dir.Write("docs/twin/b.txt", "Twin copy about otters.\n");
    dir.Write("docs/phrase.txt", "A lazy cat. The lazy\ndog sleeps; dog and lazy.\n");
    ASSERT_EQ(engine.Build(dir.path() + "/coll", {dir.path() + "/docs"}), 0);
    ASSERT_NE(engine.Open(dir.path() + "/coll"), nullptr);
  }

  std::vector<std::string> Names(const char* query) {
    VdkSearch s = engine.Search(query);
    if (s == nullptr) return {"<failed " + std::to_string(engine.lastStatus) + ">"};
    std::vector<std::string> names;
    for (const auto& key : engine.Column(s, "vdkvgwkey")) names.push_back(Name(key));
    std::sort(names.begin(), names.end());
    VdkSearchFree(s);
    return names;
  }

  TempDir dir;
  Engine engine;
};

TEST_F(PresentationTest, SnippetIsThePassageAroundTheHitsWithTheHitsMarked) {
  VdkSearch s = engine.Search("heron pond");
  ASSERT_NE(s, nullptr);
  const std::string snippet = engine.Fields(s, 0, 1, {"snippet"})[0][0];
  EXPECT_EQ(snippet.rfind("\xe2\x80\xa6 ", 0), 0u) << snippet;  // it starts inside the text
  EXPECT_NE(snippet.find("Here the \x02heron\x03 stands in the reeds, and a \x02heron\x03 flies "
                         "over the \x02pond\x03."),
            std::string::npos)
      << snippet;
  EXPECT_LE(snippet.size(), 240u);
  EXPECT_EQ(snippet.find('\n'), std::string::npos);
  VdkSearchFree(s);
  // Without a hit (no query), the start of the text.
  const std::string key = dir.path() + "/docs/e.html";
  s = engine.Search(nullptr, {}, nullptr, nullptr, {key.c_str()});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(engine.Fields(s, 0, 1, {"snippet"})[0][0],
            "Marathon How to run a marathon: run, running, runner.");
  VdkSearchFree(s);
}

TEST_F(PresentationTest, PhraseIsMarkedAsOnePhraseOnlyWhereItsWordsFollowEachOther) {
  const std::string key = dir.path() + "/docs/phrase.txt";
  VdkSearch s = engine.Search("\"lazy dog\"", {}, nullptr, nullptr, {key.c_str()});
  ASSERT_NE(s, nullptr);
  int hits = 0;
  EXPECT_EQ(engine.Stream(s, 0, true, &hits),
            "A lazy cat. The [lazy\ndog] sleeps; dog and lazy.\n");
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(engine.Fields(s, 0, 1, {"snippet"})[0][0],
            "A lazy cat. The \x02lazy dog\x03 sleeps; dog and lazy.");
  EXPECT_EQ(engine.HitTerms(s, 0), (std::vector<std::string>{"lazy", "dog"}));
  VdkSearchFree(s);
  // A word of the query outside the phrase is marked wherever it stands.
  s = engine.Search("\"lazy dog\" cat", {}, nullptr, nullptr, {key.c_str()});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(engine.Stream(s, 0, true), "A lazy [cat]. The [lazy\ndog] sleeps; dog and lazy.\n");
  VdkSearchFree(s);
}

TEST_F(PresentationTest, EqualTextsAreOneResultThatCountsTheOthers) {
  VdkSearch s = engine.Search("otters");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(engine.Info(s).retrieved, 1);
  EXPECT_EQ(engine.Fields(s, 0, 1, {"duplicates"})[0][0], "1");
  VdkSearchFree(s);
  // Different texts are never folded together: the counts stay exact.
  s = engine.Search("filler OR dog OR otters");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(engine.Info(s).retrieved, 6);
  EXPECT_EQ(engine.Column(s, "duplicates").size(), 6u);
  VdkSearchFree(s);
}

// The first window of a search over one collection is folded from the
// match's longer list; a search with a minimum score has the match fold.
// Both must list the same results with the same copy counts, also when
// the copies fill more than the longer list (a second, longer match).
// Both ways the results' texts are known: a table of the database made
// for the search, and the digests read by the match (a large database).
class PresentationFoldTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam()) setenv("RORARO_ENGINE_FACET_TABLE_MAX", "0", 1);
  }
  void TearDown() override { unsetenv("RORARO_ENGINE_FACET_TABLE_MAX"); }
};
INSTANTIATE_TEST_SUITE_P(TableOrDigests, PresentationFoldTest, ::testing::Bool());

TEST_P(PresentationFoldTest, FoldedFirstWindowListsWhatTheMatchWouldFold) {
  TempDir dir;
  Engine engine;
  for (int i = 0; i < 1000; ++i) {
    dir.Write("docs/one/" + std::to_string(i) + ".txt",
              "otter single" + std::to_string(i) + " " + std::string(i % 5 * 6, ' ') + "\n");
  }
  for (int t = 0; t < 100; ++t) {
    for (int c = 0; c < 12; ++c) {  // these rank first: more otters
      dir.Write("docs/copies/" + std::to_string(t) + "-" + std::to_string(c) + ".txt",
                "otter otter otter copied" + std::to_string(t) + "\n");
    }
  }
  ASSERT_EQ(engine.Build(dir.path() + "/coll", {dir.path() + "/docs"}), 0);
  VdkCollection coll = engine.Open(dir.path() + "/coll");
  ASSERT_NE(coll, nullptr);
  VdkSearch folded = engine.Search("otter");
  VdkSearch byMatch = engine.Search("otter", {}, nullptr, nullptr, {}, 1);
  ASSERT_NE(folded, nullptr);
  ASSERT_NE(byMatch, nullptr);
  EXPECT_EQ(engine.Info(folded).retrieved, 1100);
  EXPECT_EQ(engine.Info(byMatch).retrieved, 1100);
  for (const char* field : {"vdkvgwkey", "score"}) {
    EXPECT_EQ(engine.Column(folded, field), engine.Column(byMatch, field)) << field;
  }
  // Each copied text counts its eleven others, past the first window too
  // (the match's own count is a lower bound).
  const std::vector<std::string> keys = engine.Column(folded, "vdkvgwkey");
  const std::vector<std::string> copies = engine.Column(folded, "duplicates");
  ASSERT_EQ(copies.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool copied = keys[i].find("/copies/") != std::string::npos;
    EXPECT_EQ(copies[i], copied ? "11" : "0") << i << " " << keys[i];
  }
  VdkSearchFree(folded);
  VdkSearchFree(byMatch);

  // What the search kept of the index is not used once the index changed:
  // two more copies of one text and a page of another type.
  dir.Write("docs/more/x.txt", "otter otter otter copied7\n");
  dir.Write("docs/more/y.txt", "otter otter otter copied7\n");
  dir.Write("docs/more/z.html", "<html><body><p>otter page</p></body></html>\n");
  ASSERT_EQ(engine.Index(coll, {dir.path() + "/docs"}), 0);
  folded = engine.Search("otter");
  ASSERT_NE(folded, nullptr);
  EXPECT_EQ(engine.Info(folded).retrieved, 1101);
  const std::vector<std::string> after = engine.Column(folded, "vdkvgwkey");
  const std::vector<std::string> afterCopies = engine.Column(folded, "duplicates");
  int sevens = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    const std::string& key = after[i];
    if (key.find("/copies/7-") == std::string::npos && key.find("/more/") == std::string::npos) {
      continue;
    }
    if (key.find(".html") != std::string::npos) continue;
    ++sevens;
    EXPECT_EQ(afterCopies[i], "13") << key;
  }
  EXPECT_EQ(sevens, 1);
  auto facetArg = VdkBlock<VdkFacetArg>();
  VdkFacets* facets = nullptr;
  ASSERT_EQ(VdkSearchGetFacets(folded, &facetArg, &facets), VDK_OK);
  std::map<std::string, int32_t> types;
  for (int32_t i = 0; i < facets->count; ++i) {
    if (std::string(facets->counts[i].facet) == "type")
      types[facets->counts[i].value] = facets->counts[i].count;
  }
  VdkFacetsFree(facets);
  EXPECT_EQ(types, (std::map<std::string, int32_t>{{"text/plain", 1100}, {"text/html", 1}}));
  VdkSearchFree(folded);
}

TEST_F(PresentationTest, QueriesTakeTheFormsThePagesShow) {
  // The corpus is dated 2020-09-13 (a.txt) to 2020-09-17 (e.html), local time.
  const struct {
    const char* query;
    std::vector<std::string> names;
  } cases[] = {
      {"dog date:2020-09-13", {"a.txt"}},
      {"dog date:2020-09", {"a.txt", "c.txt", "d.txt.gz"}},
      {"dog date:2020", {"a.txt", "c.txt", "d.txt.gz"}},
      {"dog date:2019", {}},
      {"date:14.9.2020..15.9.2020", {"b.html", "c.txt"}},
      {"date:2020-09-14..2020-09-15", {"b.html", "c.txt"}},
      {"date:20200914..20200915", {"b.html", "c.txt"}},
      {"date:09/14/2020..09/15/2020", {"b.html", "c.txt"}},
      {"date:..2020-09-13", {"a.txt"}},
      {"date:2020-09-17..2020-12", {"e.html"}},
      {"dog size:..1k", {"a.txt", "c.txt", "d.txt.gz", "phrase.txt"}},
      {"dog size:1M..", {}},
      {"-dog -otters -filler", {"b.html", "e.html"}},
      {"-dog", {"a.txt", "b.html", "e.html", "long.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> names = Names(c.query);
    if (std::string(c.query) == "-dog") {
      // The twins are one result; which of them is listed is not fixed.
      names.erase(std::remove_if(names.begin(), names.end(),
                                 [](const std::string& n) { return n == "a.txt"; }),
                  names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"b.html", "e.html", "long.txt"}));
      continue;
    }
    EXPECT_EQ(names, c.names);
  }
  for (const char* bad : {"date:2020-13", "date:yesterday..2021", "size:big..2M",
                          "date:32.1.2020..2021", "size:abc", "size:2M..10k", "date:2024..2023"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(engine.Search(bad), nullptr);
    EXPECT_EQ(engine.lastStatus, VDK_ERR_QUERY_RANGE);
  }
  // Brackets or signs without a word are no query, not a query without results.
  for (const char* bad : {"(((", "()", "\"\""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(engine.Search(bad), nullptr);
    EXPECT_EQ(engine.lastStatus, VDK_ERR_QUERY);
  }
  // A single size is that size.
  EXPECT_EQ(Names("size:0"), std::vector<std::string>{});
}

std::string Suggestion(VdkSearch s) {
  auto arg = VdkBlock<VdkSearchInfoArg>();
  VdkSearchInfo* info = nullptr;
  if (VdkSearchGetInfo(s, &arg, &info) != VDK_OK) return "<failed>";
  const std::string text = info->suggestion ? info->suggestion : "<null>";
  VdkSearchInfoFree(info);
  return text;
}

TEST_F(PresentationTest, MisspeltWordsGetASuggestion) {
  VdkSearch s = engine.Search("zebrax");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(engine.Info(s).retrieved, 0);
  EXPECT_EQ(Suggestion(s), "zebras");
  VdkSearchFree(s);
  s = engine.Search("zebras");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Suggestion(s), "");
  VdkSearchFree(s);
}

// The suggestion of a text met before is kept, but only while the index
// stays as it was.
TEST(PresentationSuggestionTest, AKeptSuggestionDoesNotOutliveAChangeOfTheIndex) {
  TempDir dir;
  WriteCorpus(dir);
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/coll", {dir.path() + "/docs"}), 0);
  VdkCollection c = engine.Open(dir.path() + "/coll");
  ASSERT_NE(c, nullptr);
  const struct {
    const char* query;
    const char* before;
    const char* after;
  } cases[] = {
      {"wombatx", "", "wombats"},
      {"zebrax", "zebras", "zebras"},
      {"zebrax wombatx", "zebras wombatx", "zebras wombats"},
  };
  for (int round = 0; round < 2; ++round) {  // the second reads what the first kept
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(k.query) + " round " + std::to_string(round));
      VdkSearch s = engine.Search(k.query);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(Suggestion(s), k.before);
      VdkSearchFree(s);
    }
  }
  dir.Write("docs/new.txt", "Wombats dig burrows.\n");
  ASSERT_EQ(engine.Index(c, {dir.path() + "/docs"}), 0);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.query);
    VdkSearch s = engine.Search(k.query);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Suggestion(s), k.after);
    VdkSearchFree(s);
  }
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST_F(PresentationTest, FacetsCountTheResultsByCollectionTypeAndAge) {
  VdkSearch s = engine.Search("dog OR running OR otters");
  ASSERT_NE(s, nullptr);
  auto arg = VdkBlock<VdkFacetArg>();
  arg.now = 1600000000 + 3 * 86400;  // three days after a.txt, the day after e.html
  VdkFacets* facets = nullptr;
  ASSERT_EQ(VdkSearchGetFacets(s, &arg, &facets), VDK_OK);
  std::vector<std::string> rows;
  for (int32_t i = 0; i < facets->count; ++i) {
    const VdkFacetCount& f = facets->counts[i];
    rows.push_back(std::string(f.facet) + " " +
                   (std::string(f.facet) == "collection" ? Name(f.value) : f.value) + " " +
                   (std::string(f.facet) == "collection" ? "" : f.filter) + " " +
                   std::to_string(f.count));
  }
  VdkFacetsFree(facets);
  // a, c, d, e and phrase.txt, and the twins once; the files written by the
  // test are dated now, after `now`.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "collection coll  6",
                      "type text/plain mimetype:text/plain 5",
                      "type text/html mimetype:text/html 1",
                      "date week date:2020-09-09.. 6",
                      "date month date:2020-08-16.. 6",
                      "date year date:2019-09-17.. 6",
                  }));
  VdkSearchFree(s);
}

}  // namespace
}  // namespace enginetest
