// Searches: the query language, diacritics, stemming, filters, keys,
// minimum scores, sorting, counts and several collections at once.
#include <algorithm>
#include <set>

#include "corpus.h"

namespace enginetest {
namespace {

// Each test gets its own temporary folder, corpus, collection and session, so no test sees what
// another one indexed or searched. A fatal failure in SetUp keeps the test body from running, so
// the bodies use coll without checking it again.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteCorpus(dir);
    collPath = dir.path() + "/coll";
    ASSERT_EQ(engine.Build(collPath, {dir.path() + "/docs"}), 0);
    coll = engine.Open(collPath);
    ASSERT_NE(coll, nullptr);
  }

  // The file names of every result, sorted.
  std::vector<std::string> Names(const char* query) {
    // A failed search gives the one name "<failed>", which equals no expected list. Without it, a
    // refused query would pass for a row that expects no documents.
    VdkSearch s = engine.Search(query);
    if (s == nullptr) return {"<failed>"};
    std::vector<std::string> names;
    for (const auto& key : engine.Column(s, "vdkvgwkey")) names.push_back(Name(key));
    // Sorting drops the rank order, so the tables that use this check only which documents match.
    // Order is checked through Ranked.
    std::sort(names.begin(), names.end());
    VdkSearchFree(s);
    return names;
  }

  // The file names in rank order.
  std::vector<std::string> Ranked(VdkSearch s) {
    // The order of the rows is left as the search gives it, and the search stays the caller's, who
    // may read it again or free it.
    std::vector<std::string> names;
    for (const auto& key : engine.Column(s, "source")) names.push_back(Name(key));
    return names;
  }

  // Members are destroyed in reverse order, so the engine goes before the folder that holds its
  // collection. Keep dir declared ahead of engine.
  TempDir dir;
  Engine engine;
  std::string collPath;
  VdkCollection coll = nullptr;
};

TEST_F(SearchTest, QueryLanguageFindsExactlyTheMatchingDocuments) {
  // The rows check one another: dog is in a, c and d, and lazy in a and d, so "dog NOT lazy"
  // leaves c.txt, and "NOT dog" leaves the other two of the five, b and e. Accented words are
  // written as UTF-8 bytes, and a blank query selects the whole corpus.
  const struct {
    const char* query;
    std::vector<std::string> names;
  } cases[] = {
      {"fox", {"a.txt"}},
      {"foxes", {"a.txt"}},
      {"dog AND lazy", {"a.txt", "d.txt.gz"}},
      {"dog lazy", {"a.txt", "d.txt.gz"}},  // words with no operator all match
      {"lazy zebras", {"d.txt.gz"}},
      {"dog zzqxw", {}},
      {"dog NOT lazy", {"c.txt"}},
      {"dog -lazy", {"c.txt"}},
      {"+dog +sleeps", {"c.txt"}},
      {"\"lazy dog\"", {"a.txt", "d.txt.gz"}},
      {"\"dog lazy\"", {}},
      {"zebr*", {"d.txt.gz"}},
      {"title:running", {"e.html"}},
      {"title:k\xc5\xaf\xc5\x88", {"b.html", "c.txt"}},  // c's first line is its title
      {"title:guide", {"e.html"}},
      {"title:sleeps", {}},
      {"kun", {"b.html", "c.txt"}},
      {"\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd", {"b.html", "c.txt"}},
      {"mimetype:text/html", {"b.html", "e.html"}},
      {"author:novak", {"b.html"}},
      {"source:gz", {"d.txt.gz"}},
      {"hidden", {}},  // script text is no document text
      {"marathon OR zebras", {"d.txt.gz", "e.html"}},
      {"NOT dog", {"b.html", "e.html"}},
      {"date:09/13/2020..09/14/2020", {"a.txt", "b.html"}},
      {"size:1000..", {}},
      {"size:..100000", {"a.txt", "b.html", "c.txt", "d.txt.gz", "e.html"}},
      {"dog size:..100000", {"a.txt", "c.txt", "d.txt.gz"}},
      {"", {"a.txt", "b.html", "c.txt", "d.txt.gz", "e.html"}},
      {"   ", {"a.txt", "b.html", "c.txt", "d.txt.gz", "e.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Names(c.query), c.names);
  }
}

// Both spellings find the same two documents and only the order swaps: b.html leads for the
// accented word, c.txt for the plain one. Folding therefore widens the match, while the form as
// written still decides the rank.
TEST_F(SearchTest, ExactWrittenFormRanksAboveFoldedMatch) {
  VdkSearch accented = engine.Search("k\xc5\xaf\xc5\x88");
  ASSERT_NE(accented, nullptr);
  EXPECT_EQ(Ranked(accented), (std::vector<std::string>{"b.html", "c.txt"}));
  VdkSearch plain = engine.Search("kun");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Ranked(plain), (std::vector<std::string>{"c.txt", "b.html"}));
  VdkSearchFree(accented);
  VdkSearchFree(plain);
}

TEST(SearchLocaleTest, LocaleWithoutStemmerMatchesWordsAsWritten) {
  TempDir dir;
  WriteCorpus(dir);
  for (const char* locale : {"english", "czech"}) {
    SCOPED_TRACE(locale);
    Engine engine("utf8", locale);
    // Each locale gets a collection of its own, so the second round does not search an index that
    // was built under the first locale.
    std::string path = dir.path() + "/coll-" + locale;
    ASSERT_EQ(engine.Build(path, {dir.path() + "/docs"}), 0);
    ASSERT_NE(engine.Open(path), nullptr);
    VdkSearch s = engine.Search("runs");
    ASSERT_NE(s, nullptr);
    // With the English stemmer, "runs" meets "running" in a.txt and e.html, which gives 2. Under
    // the Czech locale nothing is stemmed and the word as written is in no document, which gives
    // 0.
    EXPECT_EQ(engine.Info(s).retrieved, std::string(locale) == "english" ? 2 : 0);
    VdkSearch exact = engine.Search("running");
    EXPECT_EQ(engine.Info(exact).retrieved, 2);  // a.txt and e.html either way
  }
}

TEST_F(SearchTest, CountsAreExact) {
  VdkSearch s = engine.Search("dog");
  ASSERT_NE(s, nullptr);
  VdkSearchInfo info = engine.Info(s);
  // The whole corpus of 5 counts as processed, although only 3 documents match. Merged and
  // retrieved agree here because no minimum score is set; the next test makes them differ.
  EXPECT_EQ(info.processed, 5);
  EXPECT_EQ(info.merged, 3);
  EXPECT_EQ(info.retrieved, 3);
  EXPECT_EQ(info.exact, 1);
}

TEST_F(SearchTest, MinimumScoreKeepsExactlyTheResultsScoringThatMuch) {
  const char* query = "dog OR lazy OR zebras OR marathon";
  VdkSearch all = engine.Search(query);
  ASSERT_NE(all, nullptr);
  std::vector<int> scores;
  for (const auto& v : engine.Column(all, "score")) scores.push_back(std::stoi(v));
  ASSERT_GE(scores.size(), 3u);
  // Taking the threshold from real scores keeps the test independent of the scoring formula. With
  // scores 90, 70, 70 and 40 it would be 70, and 3 results are expected, because a score equal to
  // the minimum is kept and ties stay together.
  int threshold = scores[1];  // the second best score
  long expected =
      std::count_if(scores.begin(), scores.end(), [&](int v) { return v >= threshold; });
  VdkSearch cut = engine.Search(query, {}, nullptr, nullptr, {}, threshold);
  ASSERT_NE(cut, nullptr);
  VdkSearchInfo info = engine.Info(cut);
  // Merged still counts every match, including those that the minimum score removes; only
  // retrieved shrinks.
  EXPECT_EQ(info.merged, static_cast<int>(scores.size()));
  EXPECT_EQ(info.retrieved, expected);
  for (const auto& v : engine.Column(cut, "score")) EXPECT_GE(std::stoi(v), threshold);
  // 101 lies just outside the range 0-100, so the call is refused instead of giving an empty
  // result.
  EXPECT_EQ(engine.Search(query, {}, nullptr, nullptr, {}, 101), nullptr);
  EXPECT_EQ(engine.lastStatus, VDK_ERR_ARGUMENT);
}

TEST_F(SearchTest, SourceQueryFiltersWithoutChangingScores) {
  VdkSearch plain = engine.Search("dog");
  VdkSearch filtered = engine.Search("dog", {}, nullptr, "lazy");
  ASSERT_NE(filtered, nullptr);
  std::vector<std::string> names = Ranked(filtered);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "d.txt.gz"}));
  std::map<std::string, std::string> plainScores;
  auto rows = engine.Fields(plain, 0, engine.Info(plain).retrieved, {"source", "score"});
  // Scores are looked up by source, not by rank, since the filter takes c.txt out and so can move
  // the ranks of the others.
  for (auto& r : rows) plainScores[r[0]] = r[1];
  for (auto& r : engine.Fields(filtered, 0, 2, {"source", "score"})) {
    // A source missing from the plain search would make the map return an empty string, which
    // equals no score, so a stray document fails here too.
    EXPECT_EQ(r[1], plainScores[r[0]]) << r[0];
  }
  // A source query alone selects without a query.
  VdkSearch only = engine.Search(nullptr, {}, nullptr, "mimetype:text/html");
  EXPECT_EQ(engine.Info(only).retrieved, 2);
}

TEST_F(SearchTest, KeysRestrictToThoseDocuments) {
  std::string a = dir.path() + "/docs/a.txt";
  std::string c = dir.path() + "/docs/c.txt \r\n";  // trailing white space is not part of a key
  VdkSearch s = engine.Search("dog", {}, nullptr, nullptr, {a.c_str(), c.c_str()});
  ASSERT_NE(s, nullptr);
  std::vector<std::string> names = Ranked(s);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "c.txt"}));
  // Only d.txt.gz has zebras, and it is not among the keys, so nothing is left: keys narrow a
  // match and add no document to it.
  VdkSearch none = engine.Search("zebras", {}, nullptr, nullptr, {a.c_str()});
  EXPECT_EQ(engine.Info(none).retrieved, 0);
}

TEST_F(SearchTest, SortOrdersOrderTheResults) {
  // A field with no direction sorts ascending, as the two date rows show. A second field orders
  // the documents that tie on the first: "mimetype desc, date desc" puts d, c and a ahead of the
  // HTML files e and b, each group newest first.
  const struct {
    const char* sort;
    std::vector<std::string> names;
  } cases[] = {
      {"date desc", {"e.html", "d.txt.gz", "c.txt", "b.html", "a.txt"}},
      {"date", {"a.txt", "b.html", "c.txt", "d.txt.gz", "e.html"}},
      {"source desc", {"e.html", "d.txt.gz", "c.txt", "b.html", "a.txt"}},
      {"mimetype desc, date desc", {"d.txt.gz", "c.txt", "a.txt", "e.html", "b.html"}},
      {"mimetype, title", {"b.html", "e.html", "d.txt.gz", "c.txt", "a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sort);
    VdkSearch s = engine.Search("", {}, c.sort);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Ranked(s), c.names);
    VdkSearchFree(s);
  }
  VdkSearch bySize = engine.Search("", {}, "size desc");
  std::vector<long> sizes;
  for (const auto& v : engine.Column(bySize, "size")) sizes.push_back(std::stol(v));
  // Reverse iterators turn the ascending check into a descending one, and equal neighbours pass.
  EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend()));
  VdkSearch byScore = engine.Search("dog lazy", {}, "score desc, title");
  std::vector<int> scores;
  for (const auto& v : engine.Column(byScore, "score")) scores.push_back(std::stoi(v));
  EXPECT_TRUE(std::is_sorted(scores.rbegin(), scores.rend()));
}

TEST_F(SearchTest, BadSortOrdersFailWithAMessage) {
  // Score can be sorted only downwards, a direction needs a field before it, and one bad field
  // spoils the whole order even when a good one precedes it.
  for (const char* sort : {"score asc", "nosuchfield", "desc", "title, bogus desc"}) {
    SCOPED_TRACE(sort);
    // Messages pile up in the engine, so they are cleared for each round; otherwise the check for
    // exactly one message would fail from the second round on.
    engine.messages.clear();
    EXPECT_EQ(engine.Search("dog", {}, sort), nullptr);
    EXPECT_EQ(engine.lastStatus, VDK_ERR_SORT);
    ASSERT_EQ(engine.messages.size(), 1u);
    EXPECT_NE(engine.messages[0].find("sort"), std::string::npos);
  }
}

// Each step of a new search refuses what it cannot make, with its own
// status and one message, and leaves no search behind: the arguments, the
// query, the keys and sort, the minimum score.
TEST_F(SearchTest, EachStepRefusesItsBadArgumentWithItsStatus) {
  // One character over the limit is the shortest text that must be refused for its length.
  const std::string longSource(VDK_QUERY_MAX + 1, 'a');
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas that capture nothing, which is why the long text
    // is handed in as a parameter.
    void (*edit)(VdkSearchArg*, const std::string&);
    VdkStatus status;
    const char* message;  // a part of the one message
  } cases[] = {
      {"collections", [](VdkSearchArg* a, const std::string&) { a->collectionCount = 2; },
       VDK_ERR_ARGUMENT, "collection count without collections"},
      {"keys", [](VdkSearchArg* a, const std::string&) { a->keyCount = 1; }, VDK_ERR_ARGUMENT,
       "key count without keys"},
      {"source query", [](VdkSearchArg* a, const std::string& t) { a->sourceQuery = t.c_str(); },
       VDK_ERR_QUERY_TOO_LONG, "query longer than"},
      {"query", [](VdkSearchArg* a, const std::string&) { a->query = "dog AND"; }, VDK_ERR_QUERY,
       "cannot be parsed"},
      {"sort", [](VdkSearchArg* a, const std::string&) { a->sortSpec = "nosuchfield"; },
       VDK_ERR_SORT, "bad sort order"},
      {"score below", [](VdkSearchArg* a, const std::string&) { a->minScore = -1; },
       VDK_ERR_ARGUMENT, "is not 0-100"},
      {"score above", [](VdkSearchArg* a, const std::string&) { a->minScore = 101; },
       VDK_ERR_ARGUMENT, "is not 0-100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.messages.clear();
    auto arg = VdkBlock<VdkSearchArg>();
    // The block starts as a valid search for dog and each edit spoils one thing, so the status and
    // message can come only from that edit.
    arg.query = "dog";
    arg.maxDocs = -1;
    c.edit(&arg, longSource);
    VdkSearch s = reinterpret_cast<VdkSearch>(&arg);  // must be cleared
    EXPECT_EQ(VdkSearchNew(engine.searchSession, &s, &arg), c.status);
    EXPECT_EQ(s, nullptr);
    ASSERT_EQ(engine.messages.size(), 1u);
    EXPECT_NE(engine.messages[0].find(c.message), std::string::npos) << engine.messages[0];
  }
}

TEST_F(SearchTest, AnyQueryGivesResultsOrAFailureWithAMessage) {
  std::string longQuery;
  while (longQuery.size() <= VDK_QUERY_MAX) longQuery += "word ";
  // The bytes are not valid UTF-8: 0xff and 0xfe never occur in it, and 0xc3 must be followed by a
  // continuation byte, which 0x28 is not.
  std::string binary("\x01\xff\xfe\x80 dog \xc3\x28 \x7f", 12);
  std::string longWord = std::string(300, 'a') + " title:" + std::string(300, 'b') + "*";
  // The last three entries point into the strings above, which must stay alive and unchanged while
  // the table is used.
  const char* cases[] = {
      "\"unbalanced",
      "AND",
      "dog AND",
      "((((",
      ")",
      "*",
      "-",
      "+",
      "NOT",
      "title:",
      "date:xx..yy",
      "\"\"",
      "a*b*c*",
      "OR OR OR",
      "dog NEAR",
      "title:\"",
      binary.c_str(),
      longQuery.c_str(),
      longWord.c_str(),
  };
  for (const char* q : cases) {
    SCOPED_TRACE(std::string(q).substr(0, 40));
    engine.messages.clear();
    VdkSearch s = engine.Search(q);
    // Either outcome is accepted for these queries, but it must be complete: a failure has a
    // negative status and a message, and a search can be counted, streamed and freed.
    if (s == nullptr) {
      EXPECT_LT(engine.lastStatus, 0);
      EXPECT_FALSE(engine.messages.empty());
    } else {
      VdkSearchInfo info = engine.Info(s);
      EXPECT_GE(info.retrieved, 0);
      if (info.retrieved > 0) engine.Stream(s, 0, true);
      VdkSearchFree(s);
    }
  }
  // These two have a fixed outcome, unlike the rest of the table: the length limit and the parse
  // error each keep their own status.
  EXPECT_EQ(engine.Search(longQuery.c_str()), nullptr);
  EXPECT_EQ(engine.lastStatus, VDK_ERR_QUERY_TOO_LONG);
  EXPECT_EQ(engine.Search("dog AND"), nullptr);
  EXPECT_EQ(engine.lastStatus, VDK_ERR_QUERY);
}

TEST(SearchCollectionsTest, SearchesSeveralCollectionsAndMapsDocumentsBack) {
  TempDir dir;
  dir.Write("one/x.txt", "shared word alpha\n");
  dir.Write("one/y.txt", "shared word beta\n");
  dir.Write("two/z.txt", "shared word gamma\n");
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/c1", {dir.path() + "/one"}), 0);
  ASSERT_EQ(engine.Build(dir.path() + "/c2", {dir.path() + "/two"}), 0);
  VdkCollection c1 = engine.Open(dir.path() + "/c1");
  VdkCollection c2 = engine.Open(dir.path() + "/c2");
  ASSERT_TRUE(c1 && c2);

  // An empty list stands for every open collection, so it finds the same 3 documents as naming
  // both.
  const struct {
    std::vector<VdkCollection> colls;
    int expected;
  } cases[] = {{{c1, c2}, 3}, {{c1}, 2}, {{c2}, 1}, {{}, 3}};
  for (const auto& c : cases) {
    VdkSearch s = engine.Search("shared", c.colls);
    ASSERT_NE(s, nullptr);
    VdkSearchInfo info = engine.Info(s);
    EXPECT_EQ(info.retrieved, c.expected);
    auto keys = engine.Column(s, "vdkvgwkey");
    // Each rank is turned into a document id and the id back into its collection. The folder in
    // the key tells independently which collection is right, so ids that clash between c1 and c2
    // would show up.
    for (int r = 0; r < info.retrieved; ++r) {
      VdkDocId id = 0;
      ASSERT_EQ(VdkSearchNthToDocId(s, r, &id, nullptr), 0);
      auto arg = VdkBlock<VdkDocMapArg>();
      arg.docId = id;
      VdkDocMapRecord* map = nullptr;
      ASSERT_EQ(VdkDocMap(engine.searchSession, &arg, &map), 0);
      bool inTwo = keys[r].find("/two/") != std::string::npos;
      EXPECT_EQ(map->collection, inTwo ? c2 : c1) << keys[r];
      VdkDocMapFree(map);
    }
    VdkSearchFree(s);
  }

  // A search keeps working after a collection it covers was closed.
  VdkSearch s = engine.Search("gamma", {c2});
  ASSERT_EQ(VdkCollectionClose(c2), 0);
  EXPECT_EQ(Name(engine.Column(s, "vdkvgwkey").at(0)), "z.txt");
  // The closed handle is refused for a new search, although the search made before the close could
  // still be read.
  EXPECT_EQ(engine.Search("gamma", {c2}), nullptr);
  EXPECT_EQ(engine.lastStatus, VDK_ERR_HANDLE);
}

TEST(SearchCollectionsTest, NoOpenCollectionIsAFailure) {
  Engine engine;
  // With nothing open, the empty collection list has nothing to stand for, and the search fails
  // instead of finding 0 documents.
  EXPECT_EQ(engine.Search("x"), nullptr);
  EXPECT_EQ(engine.lastStatus, VDK_ERR_NO_COLLECTION);
  EXPECT_EQ(engine.messages.size(), 1u);
}

TEST(SearchLimitsTest, WildcardExpansionIsLimitedNotRefused) {
  TempDir dir;
  std::string text;
  // All 300 words are in one document, so whichever of them the expansion keeps, many.txt is
  // found, and it counts once.
  for (int i = 0; i < 300; ++i) text += "term" + std::to_string(i) + " ";
  dir.Write("docs/many.txt", text);
  dir.Write("docs/other.txt", "nothing here\n");
  Engine engine("utf8", "english", "${yyyy}", 5);
  ASSERT_EQ(engine.Build(dir.path() + "/c", {dir.path() + "/docs"}), 0);
  ASSERT_NE(engine.Open(dir.path() + "/c"), nullptr);
  VdkSearch s = engine.Search("term*");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(engine.Info(s).retrieved, 1);
}

// The time limit stops the match; the search then lists exactly what the
// match found, best first, and promises no rank past it. The deadline is
// made to pass after a fixed number of documents, not by the clock.
TEST(TimeLimitTest, ACutSearchListsExactlyTheBestResultsItFound) {
  TempDir dir;
  // Texts differ (by their number): a search lists equal texts once.
  for (int i = 0; i < 300; ++i) {
    // Adding 1000 gives every name four digits. Number 10 is the one text with otter, so it
    // matches both words of the query and should rank first; it is also early enough to be reached
    // before the cut.
    dir.Write("many/d" + std::to_string(1000 + i) + ".txt",
              "common words " + std::to_string(i) + (i == 10 ? " otter otter otter" : " plain"));
  }
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/coll", {dir.path() + "/many"}), 0);
  ASSERT_NE(engine.Open(dir.path() + "/coll"), nullptr);
  setenv("RORARO_ENGINE_CUT_AFTER", "40", 1);
  VdkSearch cut = engine.Search("common OR otter");
  // The variable belongs to the whole process, so it is removed before the second search, which
  // has to run uncut for the comparison.
  unsetenv("RORARO_ENGINE_CUT_AFTER");
  VdkSearch whole = engine.Search("common OR otter");
  ASSERT_TRUE(cut && whole);

  VdkSearchInfo info = engine.Info(cut);
  EXPECT_EQ(info.cutShort, 1);
  EXPECT_EQ(info.exact, 0);
  // The count is checked as a range, above 20 and at most 40, so the test does not depend on
  // exactly where the match stops.
  EXPECT_GT(info.retrieved, 20);
  EXPECT_LE(info.retrieved, 40);
  EXPECT_GE(info.merged, info.retrieved);
  std::vector<std::string> keys = engine.Column(cut, "vdkvgwkey");
  ASSERT_EQ(static_cast<int>(keys.size()), info.retrieved);
  // A set drops repeats, so equal sizes prove that no document is listed twice.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
  EXPECT_EQ(Name(keys[0]), "d1010.txt");
  // Ranks start at 0, so info.retrieved is the first rank past the end. Asking for it gives no
  // rows and a rank error, though the collection holds more matching documents.
  EXPECT_TRUE(engine.Fields(cut, info.retrieved, 1, {"title"}).empty());
  EXPECT_EQ(engine.lastStatus, VDK_ERR_RANK);

  info = engine.Info(whole);
  EXPECT_EQ(info.cutShort, 0);
  EXPECT_EQ(info.exact, 1);
  EXPECT_EQ(info.retrieved, 300);
  EXPECT_EQ(engine.Column(whole, "vdkvgwkey").size(), 300u);
}

}  // namespace
}  // namespace enginetest
