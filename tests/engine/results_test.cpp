// Result records and streams: field batches, hit terms, document streams
// with hit elements, character maps, and the checks of blocks and handles.
#include <sys/stat.h>

#include <ctime>
#include <functional>

#include "corpus.h"

namespace enginetest {
namespace {

// Gives each test its own directory with the corpus, already indexed and opened, so a test can
// free the search or end the session without touching another test. The engine is declared after
// the directory and is therefore destroyed first, while the files of its collection still exist.
class ResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteCorpus(dir);
    ASSERT_EQ(engine.Build(dir.path() + "/coll", {dir.path() + "/docs"}), 0);
    ASSERT_NE(engine.Open(dir.path() + "/coll"), nullptr);
  }
  // The rank of a file in a search.
  int RankOf(VdkSearch s, const std::string& name) {
    // The column holds one value per rank, so the index in it is the rank. A file that is not
    // among the results gives -1, which is no valid rank; callers that cannot be sure of a match
    // check for it first.
    auto column = engine.Column(s, "source");
    for (size_t r = 0; r < column.size(); ++r) {
      if (Name(column[r]) == name) return static_cast<int>(r);
    }
    return -1;
  }
  TempDir dir;
  // The date pattern here and the strftime pattern in the batch test describe the same form, such
  // as 14.09.2020 Mon Sep; change one and the other has to follow.
  Engine engine{"utf8", "english", "${dd}.${mm}.${yyyy} ${dy} ${mon}"};
};

TEST_F(ResultsTest, BatchDeliversEveryFieldOfARunOfRanks) {
  // An empty query matches the whole corpus, and sorting by date fixes the ranks: a.txt is 0 and
  // e.html is 4. Ranks 1 to 3 are therefore b.html, c.txt and d.txt.gz.
  VdkSearch s = engine.Search("", {}, "date");
  ASSERT_NE(s, nullptr);
  auto rows = engine.Fields(s, 1, 3,
                            {"vdkvgwkey", "source", "title", "size", "mimetype", "date", "score",
                             "author", "filename", "NoSuchField", "TITLE"});
  ASSERT_EQ(rows.size(), 3u);
  // The expected size is read from the disk, so editing the corpus text does not break this test.
  struct stat st {};
  stat((dir.path() + "/docs/b.html").c_str(), &st);
  char date[64];
  // One day after a.txt, which is the date of b.html. It is formatted in local time because the
  // engine's dates are local too.
  time_t t = 1600000000 + 86400;
  strftime(date, sizeof date, "%d.%m.%Y %a %b", localtime(&t));
  // An unknown field yields an empty string in its place instead of failing the batch, so the
  // later values keep their positions. TITLE gives the same value as title: the case of a field
  // name does not matter.
  EXPECT_EQ(rows[0], (std::vector<std::string>{
                         dir.path() + "/docs/b.html", "b.html",
                         "P\xc5\x99\xc3\xadli\xc5\xa1 \xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd "
                         "k\xc5\xaf\xc5\x88",
                         std::to_string(st.st_size), "text/html", date, "100", "Jan Nov\xc3\xa1k",
                         "b.html", "",
                         "P\xc5\x99\xc3\xadli\xc5\xa1 \xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd "
                         "k\xc5\xaf\xc5\x88"}));
  EXPECT_EQ(rows[1][2], "prilis zlutoucky kun without accents.");  // the first line
  EXPECT_EQ(rows[2][1], "d.txt.gz");
  EXPECT_EQ(rows[2][4], "text/plain");

  // A run of no ranks is a valid request. Its empty answer looks like that of a failure, so the
  // status is what tells the two apart.
  EXPECT_TRUE(engine.Fields(s, 0, 0, {"title"}).empty());
  EXPECT_EQ(engine.lastStatus, 0);
  // Five documents give ranks 0 to 4. The pair 4, 2 starts on the last rank but runs one past it,
  // and is refused whole rather than cut short; 5, 1 starts past the end; the other two have a
  // negative rank or count.
  for (auto [first, count] :
       {std::pair{4, 2}, std::pair{5, 1}, std::pair{-1, 1}, std::pair{0, -1}}) {
    // Cleared in each round, so that the count below shows one message for this call alone.
    engine.messages.clear();
    EXPECT_TRUE(engine.Fields(s, first, count, {"title"}).empty());
    EXPECT_EQ(engine.lastStatus, VDK_ERR_RANK);
    EXPECT_EQ(engine.messages.size(), 1u);
  }
}

TEST_F(ResultsTest, HitTermsAreTheMatchingWordsAsWritten) {
  // Terms are those of the text, not of the query: fox also finds Foxes by its stem, and kun finds
  // the word with diacritics. They come in text order, so archive precedes zebras although the
  // query names them the other way round.
  const struct {
    const char* query;
    const char* file;
    std::vector<std::string> terms;
  } cases[] = {
      {"fox", "a.txt", {"fox", "Foxes"}},
      {"kun", "b.html", {"k\xc5\xaf\xc5\x88"}},
      {"\"lazy dog\" NOT zebras", "a.txt", {"lazy", "dog"}},
      {"dog NOT sleeps", "a.txt", {"dog"}},
      {"zebr* OR archive", "d.txt.gz", {"archive", "zebras"}},
      {"dog", "c.txt", {"dog"}},
      {"the", "a.txt", {"The"}},  // once, whatever its case
      {"", "c.txt", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    VdkSearch s = engine.Search(c.query);
    ASSERT_NE(s, nullptr);
    int rank = RankOf(s, c.file);
    ASSERT_GE(rank, 0);
    EXPECT_EQ(engine.HitTerms(s, rank), c.terms);
    VdkSearchFree(s);
  }
}

// Hits come from the whole text, however long, in the order they first
// appear; a word only in the title is no hit of the text. A stem of four
// characters or more is looked for among the words that begin with its
// first three, a shorter one among those that begin with its first two:
// "skies" stems to "sky", "crying" to "cri".
TEST(ResultsHitTermsTest, HitsPastTheStartOfALongTextAreFound) {
  TempDir dir;
  std::string filler;
  while (filler.size() < (200u << 10)) filler += "plain filler words without interest\n";
  // The filler is at least 204800 bytes long, which puts the last line past the text read for the
  // original spelling. Walrus is met first in the opening line and keeps its capital; WALRUSES,
  // Otter and the accented word occur only after the filler and come back in lower case.
  dir.Write("docs/long.txt", "Opening line about Walrus\n" + filler +
                                 "Z\xc3\xbcrich walrus WALRUSES and an Otter\n");
  // Penguin stands only in the title: the query with OR finds the page, yet only birds is listed
  // as a hit.
  dir.Write(
      "docs/title.html",
      "<html><head><title>Penguin facts</title></head><body>birds of the south</body></html>");
  // The stem of "cries" has three letters, so the search goes through words in "cr" and reaches
  // both crying and cry. The longer stem of "licenses" is looked for under "lic", which both
  // Licensed and license share.
  dir.Write("docs/sky.txt", "The sky and the skies; a crying cry. Licensed under a license.\n");
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/coll", {dir.path() + "/docs"}), 0);
  ASSERT_NE(engine.Open(dir.path() + "/coll"), nullptr);
  const struct {
    const char* query;
    std::vector<std::string> terms;
  } cases[] = {
      // Written as first written where that is within the text read; past
      // it, in lower case with its diacritics.
      {"otter OR zurich OR walrus", {"Walrus", "z\xc3\xbcrich", "walruses", "otter"}},
      {"walrus", {"Walrus", "walruses"}},
      {"penguin OR birds", {"birds"}},
      {"sky", {"sky", "skies"}},
      {"cries", {"crying", "cry"}},
      {"licenses", {"Licensed", "license"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    VdkSearch s = engine.Search(c.query);
    ASSERT_NE(s, nullptr);
    // Each query must match exactly one document, since the terms are then read from rank 0
    // without looking up the file.
    ASSERT_EQ(engine.Info(s).retrieved, 1);
    EXPECT_EQ(engine.HitTerms(s, 0), c.terms);
  }
}

// The words of an index that begin as a query's stems do are stemmed in
// shares, on several threads when they are many: a hit term from every
// share is found.
TEST(ResultsHitTermsTest, StemsOfAStartWithThousandsOfWordsAreAllFound) {
  TempDir dir;
  std::string words;
  // The stems heal and heron have four letters or more and are looked for under "hea" and "her".
  // The stem hex has three, so it is looked for under "he", which takes in the words of all three
  // starts.
  for (const char* start : {"hea", "her", "hex"}) {  // where the query's stems are looked for
    // Counts through three-letter endings in steps of 4, which makes 4394 words for each start and
    // 13182 in all. For i = 680 the letters are b, a and e, giving "heabaeq". The closing q keeps
    // these words from being forms of the query's words, so words.txt is no result.
    for (int i = 0; i < 26 * 26 * 26; i += 4) {
      words += std::string(start) + static_cast<char>('a' + i / 676) +
               static_cast<char>('a' + i / 26 % 26) + static_cast<char>('a' + i % 26) + "q ";
    }
  }
  dir.Write("docs/words.txt", words + "\n");
  dir.Write("docs/hits.txt", "Healed heals healing; herons HERON; hexed hexes hexing.\n");
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/coll", {dir.path() + "/docs"}), 0);
  ASSERT_NE(engine.Open(dir.path() + "/coll"), nullptr);
  VdkSearch s = engine.Search("healing heron hexing");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(engine.Info(s).retrieved, 1);
  EXPECT_EQ(engine.HitTerms(s, 0), (std::vector<std::string>{"Healed", "heals", "healing", "herons",
                                                             "HERON", "hexed", "hexes", "hexing"}));
  VdkSearchFree(s);
}

// A listing reads its rows' documents, fields and hit positions in the
// order of the index rather than of the ranks, a page of rows ahead and a
// longer listing as it goes: each row still shows what it shows alone.
TEST(ResultsListingTest, RowsReadInIndexOrderShowWhatEachRowShowsAlone) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "docs/n" + std::to_string(i) + ".txt";
    std::string text = "Note " + std::to_string(i) + " on the heron colony.\n";
    // Note i has 60 lines of filler for each step of i, from none up to 1140, so the last line
    // with its hits lies at a different depth in each note.
    for (int k = 0; k < i * 60; ++k)
      text += "filler line " + std::to_string(k) + " without birds\n";
    // Each note contains the phrase "grey heron", and the first line has "heron" for the plural
    // query to match by stem. All three queries thus find all 20 notes, while the hits differ
    // between every third note and the rest.
    text += i % 3 != 0 ? "A grey heron nests here.\n" : "Herons and egrets, grey heron.\n";
    dir.Write(name, text);
    // 7 and 20 have no common factor, so the 20 notes get 20 different days and sorting by date
    // has no ties. Notes 0, 1, 2 and 3 fall on days 0, 7, 14 and 1.
    dir.SetTime(name, 1600000000 + (i * 7 % 20) * 86400);  // dates in another order
  }
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/coll", {dir.path() + "/docs"}), 0);
  ASSERT_NE(engine.Open(dir.path() + "/coll"), nullptr);
  const std::vector<const char*> fields = {"source", "snippet", "title", "date", "size", "score"};
  // The cast gives both list elements one type; a bare nullptr beside a string literal would not
  // compile here. Null means the default order.
  for (const char* sort : {static_cast<const char*>(nullptr), "date"}) {
    for (const char* query : {"heron", "herons OR egrets", "\"grey heron\""}) {
      SCOPED_TRACE(std::string(query) + (sort ? " by date" : ""));
      VdkSearch all = engine.Search(query, {}, sort);
      ASSERT_NE(all, nullptr);
      const int n = static_cast<int>(engine.Info(all).retrieved);
      ASSERT_GT(n, 16);  // more rows than a listing reads ahead
      // Each row in a search of its own, its hit terms read before any listing.
      std::vector<std::vector<std::string>> alone;
      std::vector<std::vector<std::string>> hitsAlone;
      for (int r = 0; r < n; ++r) {
        // A new search for each rank keeps anything read for one row from helping or spoiling the
        // next, so these values can serve as the reference.
        VdkSearch one = engine.Search(query, {}, sort);
        ASSERT_NE(one, nullptr);
        hitsAlone.push_back(engine.HitTerms(one, r));
        alone.push_back(engine.Fields(one, r, 1, fields).at(0));
        VdkSearchFree(one);
      }
      const auto whole = engine.Fields(all, 0, n, fields);
      ASSERT_EQ(whole.size(), static_cast<size_t>(n));
      for (int r = 0; r < n; ++r) EXPECT_EQ(whole[r], alone[r]) << "rank " << r;
      // A page from the middle, read on the search that has already listed everything. Its row 0
      // is rank 2 and its row 9 is rank 11, hence the shift by 2 below.
      const auto page = engine.Fields(all, 2, 10, fields);
      ASSERT_EQ(page.size(), 10u);
      for (int r = 2; r < 12; ++r) {
        EXPECT_EQ(page[r - 2], alone[r]) << "rank " << r;
        EXPECT_EQ(engine.HitTerms(all, r), hitsAlone[r]) << "rank " << r;
      }
      VdkSearchFree(all);
    }
  }
}

TEST_F(ResultsTest, StreamMarksHitsOnlyWhenAsked) {
  VdkSearch s = engine.Search("lazy dog");
  int rank = RankOf(s, "a.txt");
  // Starts at a value no count can have, so a stream that leaves it unset cannot pass.
  int hits = -1;
  EXPECT_EQ(engine.Stream(s, rank, true, &hits),
            "The quick brown fox jumps over the [lazy] [dog].\nFoxes are running in the field.\n");
  EXPECT_EQ(hits, 2);
  // The same search and rank again, without marks: the text is the same but for the brackets, and
  // the count goes back to 0 instead of keeping the 2 from before.
  EXPECT_EQ(engine.Stream(s, rank, false, &hits),
            "The quick brown fox jumps over the lazy dog.\nFoxes are running in the field.\n");
  EXPECT_EQ(hits, 0);
  // HTML gives its text without markup; a query matching everything marks nothing.
  VdkSearch all = engine.Search("");
  EXPECT_EQ(engine.Stream(all, RankOf(all, "e.html"), true, &hits),
            "Marathon\nHow to run a marathon: run, running, runner.");
  EXPECT_EQ(hits, 0);
  // The query is reduced to its stem, which marks run and running, but runner has a stem of its
  // own and stays unmarked.
  VdkSearch run = engine.Search("runs");
  EXPECT_EQ(engine.Stream(run, RankOf(run, "e.html"), true, &hits),
            "Marathon\nHow to [run] a marathon: [run], [running], runner.");
}

TEST_F(ResultsTest, StreamReadAfterTheEndFails) {
  VdkSearch s = engine.Search("dog");
  auto arg = VdkBlock<VdkDocStreamArg>();
  arg.search = s;
  VdkDocStream stream = nullptr;
  ASSERT_EQ(VdkDocStreamNew(engine.searchSession, &stream, &arg), 0);
  auto readArg = VdkBlock<VdkDocStreamReadArg>();
  VdkStreamChunk* chunk = nullptr;
  ASSERT_EQ(VdkDocStreamRead(stream, &readArg, &chunk), 0);
  ASSERT_GT(chunk->count, 0);
  // This document fits in one chunk, so the end element already closes the first read. A reader
  // should stop on that element, because the next read is an error and not an empty chunk.
  EXPECT_EQ(chunk->elements[chunk->count - 1]->kind, VDK_ELEM_END);
  VdkStreamChunkFree(chunk);
  EXPECT_EQ(VdkDocStreamRead(stream, &readArg, &chunk), VDK_ERR_STREAM_END);
  // The variable still held the address of the freed chunk, so null here shows that the failed
  // read clears its output.
  EXPECT_EQ(chunk, nullptr);
  EXPECT_EQ(VdkDocStreamFree(stream), 0);
}

TEST(ResultsLongTest, LongDocumentComesBackWholeInSeveralChunks) {
  TempDir dir;
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) {
    // The literal is split after the escape because "e" is a hex digit: written together, the
    // compiler would take it as part of the escape.
    text += "line " + std::to_string(i) +
            " with needle and \xc4\x8d"
            "esk\xc3\xbd text\n";
  }
  dir.Write("docs/long.txt", text);
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/c", {dir.path() + "/docs"}), 0);
  ASSERT_NE(engine.Open(dir.path() + "/c"), nullptr);
  VdkSearch s = engine.Search("needle");
  EXPECT_EQ(engine.Stream(s, 0, false), text);
  int hits = 0;
  std::string marked = engine.Stream(s, 0, true, &hits);
  EXPECT_GT(hits, 1000);
  std::string unmarked;
  // The text has no brackets of its own, so removing them must give back the original byte for
  // byte. A hit or a two-byte letter damaged where one chunk meets the next would show up here.
  for (char c : marked) {
    if (c != '[' && c != ']') unmarked += c;
  }
  EXPECT_EQ(unmarked, text);
}

TEST(ResultsCharmapTest, TextsCrossTheInterfaceInTheSessionCharmap) {
  TempDir dir;
  WriteCorpus(dir);
  Engine engine("8859-2");
  ASSERT_EQ(engine.Build(dir.path() + "/c", {dir.path() + "/docs"}), 0);
  ASSERT_NE(engine.Open(dir.path() + "/c"), nullptr);
  // Three bytes in this charmap against five in UTF-8. The query goes in, and the title and hit
  // terms below come out, in the session's charmap.
  VdkSearch s = engine.Search("k\xf9\xf2");  // "kůň" in ISO-8859-2
  ASSERT_NE(s, nullptr);
  auto rows = engine.Fields(s, 0, 1, {"title"});
  EXPECT_EQ(rows.at(0).at(0), "P\xf8\xedli\xb9 \xbelu\xbbou\xe8k\xfd k\xf9\xf2");
  EXPECT_EQ(engine.HitTerms(s, 0), (std::vector<std::string>{"k\xf9\xf2"}));
}

TEST(ResultsCharmapTest, UnknownCharmapIsRefused) {
  auto arg = VdkBlock<VdkSessionArg>();
  arg.charmap = "no-such-charmap";
  VdkSession s = nullptr;
  EXPECT_EQ(VdkSessionNew(&s, &arg), VDK_ERR_CHARMAP);
  EXPECT_EQ(s, nullptr);
}

TEST_F(ResultsTest, WrongBlockSizeOrVersionIsRefusedWithAMessage) {
  VdkSearch s = engine.Search("dog");
  ASSERT_NE(s, nullptr);
  // Each case makes one call with the given size and version and frees whatever it gets back, so a
  // call that wrongly succeeds fails the check without leaving a handle open.
  struct Case {
    const char* name;
    std::function<VdkStatus(uint16_t size, uint16_t version)> call;
  };
  const Case cases[] = {
      {"search session",
       [&](uint16_t size, uint16_t version) {
         VdkSearchSessionArg a{size, version};
         VdkSession out = nullptr;
         VdkStatus st = VdkSearchSessionNew(engine.session, &out, &a);
         if (out) VdkSessionFree(out);
         return st;
       }},
      {"collection open",
       [&](uint16_t size, uint16_t version) {
         auto a = VdkBlock<VdkCollectionOpenArg>();
         // The block is first filled in properly and only then given the size and version under
         // test, so these are what the call has to object to.
         a.size = size, a.version = version;
         std::string path = dir.path() + "/coll";
         a.path = path.c_str();
         VdkCollection c = nullptr;
         VdkStatus st = VdkCollectionOpen(engine.session, &c, &a);
         if (c) VdkCollectionClose(c);
         return st;
       }},
      {"search",
       [&](uint16_t size, uint16_t version) {
         auto a = VdkBlock<VdkSearchArg>();
         a.size = size, a.version = version;
         VdkSearch out = nullptr;
         VdkStatus st = VdkSearchNew(engine.searchSession, &out, &a);
         if (out) VdkSearchFree(out);
         return st;
       }},
      {"search info",
       [&](uint16_t size, uint16_t version) {
         VdkSearchInfoArg a{size, version, 11};
         VdkSearchInfo* info = nullptr;
         VdkStatus st = VdkSearchGetInfo(s, &a, &info);
         if (info) VdkSearchInfoFree(info);
         return st;
       }},
      {"batch",
       [&](uint16_t size, uint16_t version) {
         auto a = VdkBlock<VdkDocReadArg>();
         a.size = size, a.version = version;
         a.search = s;
         VdkDocBatch* b = nullptr;
         VdkStatus st = VdkDocReadBatch(engine.searchSession, &a, &b);
         if (b) VdkDocBatchFree(b);
         return st;
       }},
      {"highlight",
       [&](uint16_t size, uint16_t version) {
         auto a = VdkBlock<VdkHighlightArg>();
         a.size = size, a.version = version;
         a.search = s;
         VdkHighlight* h = nullptr;
         VdkStatus st = VdkHighlightRead(engine.searchSession, &a, &h);
         if (h) VdkHighlightFree(h);
         return st;
       }},
      {"stream",
       [&](uint16_t size, uint16_t version) {
         auto a = VdkBlock<VdkDocStreamArg>();
         a.size = size, a.version = version;
         a.search = s;
         VdkDocStream out = nullptr;
         VdkStatus st = VdkDocStreamNew(engine.searchSession, &out, &a);
         if (out) VdkDocStreamFree(out);
         return st;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.messages.clear();
    // Zero is too small, and 200 and 0xFFFF must be wrong for every block in the table; a block
    // that grew to exactly 200 bytes would need another number here. A size error wins even when
    // the version is wrong too.
    EXPECT_EQ(c.call(0, VDK_VERSION), VDK_ERR_BLOCK_SIZE);
    ASSERT_EQ(engine.messages.size(), 1u);
    EXPECT_NE(engine.messages[0].find("wrong block size"), std::string::npos);
    EXPECT_EQ(c.call(200, VDK_VERSION), VDK_ERR_BLOCK_SIZE);
    EXPECT_EQ(c.call(0xFFFF, 600), VDK_ERR_BLOCK_SIZE);
    engine.messages.clear();
    VdkStatus ok = c.call(0, 0);  // sizes are checked before versions
    EXPECT_EQ(ok, VDK_ERR_BLOCK_SIZE);
  }
  // The right size with a wrong version.
  VdkSearchInfoArg info{sizeof(VdkSearchInfoArg), 623, 11};
  VdkSearchInfo* out = nullptr;
  EXPECT_EQ(VdkSearchGetInfo(s, &info, &out), VDK_ERR_VERSION);
}

TEST_F(ResultsTest, BadHandlesAndIdsAreRefused) {
  VdkSearch s = engine.Search("dog");
  // It has a search session of its own, to which the search above does not belong. The message
  // about the refusal goes to the session that was called, not to the one that owns the search.
  Engine other;
  auto arg = VdkBlock<VdkHighlightArg>();
  arg.search = s;
  VdkHighlight* h = nullptr;
  // A search of another search session.
  EXPECT_EQ(VdkHighlightRead(other.searchSession, &arg, &h), VDK_ERR_HANDLE);
  EXPECT_EQ(other.messages.size(), 1u);
  auto map = VdkBlock<VdkDocMapArg>();
  // The braces make 77 a document id before the shift; a plain int is too narrow to be shifted by
  // 32 bits.
  map.docId = (VdkDocId{77} << 32) | 1;
  VdkDocMapRecord* m = nullptr;
  EXPECT_EQ(VdkDocMap(engine.searchSession, &map, &m), VDK_ERR_DOC_ID);
  VdkDocId id = 0;
  EXPECT_EQ(VdkSearchNthToDocId(s, 99, &id, nullptr), VDK_ERR_RANK);
  EXPECT_EQ(VdkSearchNthToDocId(nullptr, 0, &id, nullptr), VDK_ERR_HANDLE);
  EXPECT_EQ(VdkCollectionClose(nullptr), VDK_ERR_HANDLE);
  EXPECT_EQ(VdkSessionFree(nullptr), VDK_ERR_HANDLE);
  // One side is made a string so that the texts are compared and not the two pointers.
  EXPECT_NE(std::string(VdkStatusText(VDK_ERR_QUERY)), VdkStatusText(VDK_ERR_SORT));
}

// Each released handle is refused by the calls of its kind, and owning
// pointers released after their session do nothing.
TEST_F(ResultsTest, ReleasedHandlesAreRefusedWithoutReadingThem) {
  VdkSearch s = engine.Search("dog");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(VdkSearchFree(s), VDK_OK);
  VdkDocId id = 0;
  EXPECT_EQ(VdkSearchNthToDocId(s, 0, &id, nullptr), VDK_ERR_HANDLE);
  EXPECT_EQ(VdkSearchFree(s), VDK_ERR_HANDLE);

  // Declared before the stream, so it is destroyed after it. Both owners outlive the search
  // session ended below, and their release at the end of the test has to do nothing.
  VdkSearchPtr search(engine.Search("dog"));
  auto arg = VdkBlock<VdkDocStreamArg>();
  arg.search = search.get();
  VdkDocStream raw = nullptr;
  ASSERT_EQ(VdkDocStreamNew(engine.searchSession, &raw, &arg), VDK_OK);
  VdkDocStreamPtr stream(raw);
  {
    Engine other;
    VdkSession session = other.session;
    VdkCollectionPtr c(other.Open(dir.path() + "/coll"));
    ASSERT_NE(c, nullptr);
    // A search session, as a C caller may pass it, is no collection.
    EXPECT_EQ(VdkCollectionClose(reinterpret_cast<VdkCollection>(other.searchSession)),
              VDK_ERR_HANDLE);
    // Ending the session also ends the collection opened in it, which is why closing the
    // collection afterwards is refused.
    ASSERT_EQ(VdkSessionFree(session), VDK_OK);
    EXPECT_EQ(VdkSessionFree(session), VDK_ERR_HANDLE);
    EXPECT_EQ(VdkCollectionClose(c.get()), VDK_ERR_HANDLE);
  }  // c, then other's session: both already ended
  // The search and the stream end with their search session although neither was freed, so both
  // calls below are refused.
  ASSERT_EQ(VdkSessionFree(engine.searchSession), VDK_OK);
  auto readArg = VdkBlock<VdkDocStreamReadArg>();
  VdkStreamChunk* chunk = nullptr;
  EXPECT_EQ(VdkDocStreamRead(stream.get(), &readArg, &chunk), VDK_ERR_HANDLE);
  EXPECT_EQ(VdkSearchFree(search.get()), VDK_ERR_HANDLE);
}

TEST_F(ResultsTest, RecordsOutliveTheirSearch) {
  VdkSearch s = engine.Search("dog");
  auto arg = VdkBlock<VdkDocReadArg>();
  // The count of 1 covers only the title; the closing null is not a field.
  const char* names[] = {"title", nullptr};
  arg.search = s;
  arg.firstRank = 0;
  arg.rankCount = 1;
  arg.fieldCount = 1;
  arg.fieldNames = names;
  VdkDocBatch* batch = nullptr;
  ASSERT_EQ(VdkDocReadBatch(engine.searchSession, &arg, &batch), 0);
  // Copied while the search is still alive, to have something to compare the batch with once the
  // search is gone. The batch keeps its own values and needs its own free.
  std::string title = batch->values[0];
  ASSERT_EQ(VdkSearchFree(s), 0);
  EXPECT_EQ(batch->values[0], title);
  VdkDocBatchFree(batch);
}

}  // namespace
}  // namespace enginetest
