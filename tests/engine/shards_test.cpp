// Collections of several shards, remote ones served by xapian-tcpsrv on
// loopback: merged results, indexing spread over writable shards, a shard
// that fails and comes back, and stub files the engine refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "corpus.h"
#include "engine_fixture.h"
#include "tcp_server.h"

namespace enginetest {
namespace {

using testsupport::TcpServer;

// Must stay at 30 or below: WriteGraded fills 30 word places per document, and beyond that count
// further documents would all hold 30 times "apple" and tie.
constexpr int kDocuments = 24;
// Handed to the engine as its back-off. It is short so that the test of a killed shard sees the
// shard tried again soon.
constexpr int kRetryMs = 300;

// Both parts must occur in the same message; finding them in two different messages does not
// count. An empty part is found in every string, so callers pass "" for b to look for one part
// only.
bool Contains(const std::vector<std::string>& messages, const std::string& a,
              const std::string& b) {
  for (const std::string& m : messages) {
    if (m.find(a) != std::string::npos && m.find(b) != std::string::npos) return true;
  }
  return false;
}

// Counts messages, not occurrences: a message that holds the part twice adds one.
int Count(const std::vector<std::string>& messages, const std::string& part) {
  int n = 0;
  for (const std::string& m : messages) n += m.find(part) != std::string::npos ? 1 : 0;
  return n;
}

struct Shards {
  uint32_t documents = 0;
  int count = 0;
  int answered = 0;
  std::string missing;
  int64_t lastIndexed = 0;
};

Shards CollectionShards(VdkCollection c) {
  auto arg = VdkBlock<VdkCollectionInfoArg>();
  VdkCollectionInfo* raw = nullptr;
  Shards out;
  if (VdkCollectionGetInfo(c, &arg, &raw) != VDK_OK) return out;
  VdkCollectionInfoPtr info(raw);
  out = {info->documentCount, info->shardCount, info->shardsAnswered, info->missingShards,
         info->lastIndexed};
  return out;
}

std::string Suggestion(VdkSearch s) {
  auto arg = VdkBlock<VdkSearchInfoArg>();
  VdkSearchInfo* raw = nullptr;
  if (VdkSearchGetInfo(s, &arg, &raw) != VDK_OK) return "<failed>";
  VdkSearchInfoPtr info(raw);
  return info->suggestion ? info->suggestion : "<null>";
}

// The same idea as Shards, for one search. A stale value of 1 means that the search is to be made
// again because a shard it covered has changed state. Filled by position in OfSearch.
struct SearchShards {
  int count = 0;
  int answered = 0;
  std::string missing;
  int stale = 0;
};

SearchShards OfSearch(VdkSearch s) {
  auto arg = VdkBlock<VdkSearchInfoArg>();
  VdkSearchInfo* raw = nullptr;
  SearchShards out;
  if (VdkSearchGetInfo(s, &arg, &raw) != VDK_OK) return out;
  VdkSearchInfoPtr info(raw);
  out = {info->shardCount, info->shardsAnswered, info->missingShards, info->stale};
  return out;
}

// Documents of equal length in which "apple" is ever more frequent: every
// document scores differently for "apple".
void WriteGraded(const TempDir& dir) {
  // Document 3 has 3 times "apple", 27 times "filler" and the word "odd"; document 24 has 24, 6
  // and "even". Each has 31 words, so length does not affect the ranking. Adding 100 gives the
  // numbers three digits, g101 to g124.
  for (int i = 1; i <= kDocuments; ++i) {
    std::string text;
    for (int w = 0; w < 30; ++w) text += w < i ? "apple " : "filler ";
    text += i % 2 ? "odd" : "even";
    dir.Write("graded/g" + std::to_string(100 + i) + ".txt", text + "\n");
  }
}

// Three writable remote shards of one stub, indexed with the graded
// documents, beside one local collection of the same documents.
class ShardedCollection : public ::testing::Test {
 protected:
  // The servers must run before the stub is written, since its lines hold their addresses, and the
  // stub must exist before it is opened. The shards are filled through the stub, so the engine
  // itself decides which shard gets which document.
  void SetUp() override {
    WriteGraded(dir);
    ASSERT_EQ(engine.Build(dir.path() + "/local", {dir.path() + "/graded"}), VDK_OK);
    std::string stub;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(servers[i].Start(dir.path() + "/shard" + std::to_string(i), true))
          << "xapian-tcpsrv (Debian xapian-tools) must be installed";
      stub += "remote " + servers[i].Address() + "\n";
    }
    stubPath = dir.Write("three.stub", "# three machines\n" + stub);
    sharded = engine.Open(stubPath);
    ASSERT_NE(sharded, nullptr);
    ASSERT_EQ(engine.Index(sharded, {dir.path() + "/graded"}), VDK_OK);
    local = engine.Open(dir.path() + "/local");
    ASSERT_NE(local, nullptr);
  }

  // Members are destroyed in reverse order, so the servers go before the engine and the folder
  // object goes last, after everything that works in it.
  TempDir dir;
  Engine engine{"utf8", "english", "${yyyy}-${mm}-${dd}", 0, kRetryMs};
  TcpServer servers[3];
  std::string stubPath;
  VdkCollection sharded = nullptr;
  VdkCollection local = nullptr;
};

// Runs each query on both collections and compares the keys. Twelve documents hold "odd" once at
// equal length, so their scores tie.
TEST_F(ShardedCollection, MergedResultsEqualOneLocalDatabase) {
  for (const char* query : {"apple", "odd", "apple even", "filler"}) {
    SCOPED_TRACE(query);
    VdkSearch one = engine.Search(query, {local});
    VdkSearch many = engine.Search(query, {sharded});
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);
    std::vector<std::string> keys = engine.Column(many, "vdkvgwkey");
    EXPECT_FALSE(keys.empty());
    // Only this query is compared in order, because each document scores differently for it. Ties
    // may come in another order from merged shards, so the other queries compare sorted keys.
    if (std::string(query) == "apple") {
      EXPECT_EQ(keys, engine.Column(one, "vdkvgwkey")) << "same order for distinct scores";
      // The last document has the most "apple", 24 of 30 places, and so must lead.
      EXPECT_EQ(Name(keys.front()), "g124.txt");
    } else {
      std::vector<std::string> expected = engine.Column(one, "vdkvgwkey");
      std::sort(keys.begin(), keys.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(keys, expected);
    }
    EXPECT_EQ(OfSearch(many).answered, 3);
    EXPECT_EQ(OfSearch(many).missing, "");
  }
  Shards info = CollectionShards(sharded);
  EXPECT_EQ(info.documents, static_cast<uint32_t>(kDocuments));
  EXPECT_EQ(info.count, 3);
}

// Opens each server by its own URL, past the stub, to see what that shard holds alone.
TEST_F(ShardedCollection, EachShardHoldsAShareAndUpdatesStayOnTheirShard) {
  uint32_t total = 0;
  for (TcpServer& server : servers) {
    VdkCollection one = engine.Open(server.Url());
    ASSERT_NE(one, nullptr) << server.Url();
    uint32_t n = CollectionShards(one).documents;
    EXPECT_GT(n, 0u) << server.Url();
    total += n;
    VdkCollectionClose(one);
  }
  // With no shard empty, a sum of exactly 24 shows that no document was stored on two shards.
  EXPECT_EQ(total, static_cast<uint32_t>(kDocuments));
  // Again, and with every file read again: each one is replaced where it is.
  ASSERT_EQ(engine.Index(sharded, {dir.path() + "/graded"}), VDK_OK);
  EXPECT_EQ(engine.lastReport.unchanged, kDocuments);
  // Without the force flag the files count as unchanged. With it all 24 are written again, and an
  // update sent to the wrong shard would show as an added document or a higher total.
  ASSERT_EQ(engine.Index(sharded, {dir.path() + "/graded"}, VDK_INDEX_FORCE), VDK_OK);
  EXPECT_EQ(engine.lastReport.updated, kDocuments);
  EXPECT_EQ(engine.lastReport.added, 0);
  EXPECT_EQ(CollectionShards(sharded).documents, static_cast<uint32_t>(kDocuments));
}

TEST_F(ShardedCollection, SpellingAndLastIndexedComeFromTheShards) {
  // The spelling data, sent once per commit, is in each shard's folder (a
  // remote database gives no suggestions: each folder is read here).
  for (int i = 0; i < 3; ++i) {
    VdkCollection folder = engine.Open(dir.path() + "/shard" + std::to_string(i));
    ASSERT_NE(folder, nullptr);
    for (const char* query : {"appel", "filer", "apple"}) {
      SCOPED_TRACE(query);
      VdkSearch one = engine.Search(query, {local});
      VdkSearch shard = engine.Search(query, {folder});
      ASSERT_NE(one, nullptr);
      ASSERT_NE(shard, nullptr);
      EXPECT_EQ(Suggestion(shard), Suggestion(one));
    }
    VdkCollectionClose(folder);
  }
  // Last indexed: the newest commit of the shards, a stub's as a folder's.
  const auto before = static_cast<int64_t>(std::time(nullptr));
  dir.Write("later/new.txt", "apple later\n");
  ASSERT_EQ(engine.Index(sharded, {dir.path() + "/later"}), VDK_OK);
  ASSERT_EQ(engine.Index(local, {dir.path() + "/later"}), VDK_OK);
  const auto after = static_cast<int64_t>(std::time(nullptr));
  for (VdkCollection c : {sharded, local}) {
    const int64_t indexed = CollectionShards(c).lastIndexed;
    EXPECT_GE(indexed, before);
    EXPECT_LE(indexed, after);
  }
  VdkCollection one = engine.Open(servers[0].Url());
  ASSERT_NE(one, nullptr);
  EXPECT_GT(CollectionShards(one).lastIndexed, 0) << "a remote database tells it too";
  VdkCollectionClose(one);
}

// Remote shards are asked what they hold of a round's files in a few
// matches: the runs report what a local collection's report, for plain
// files and for documents inside a file (a mailbox's messages).
TEST_F(ShardedCollection, RunsOverRemoteShardsReportAsOverOneLocalDatabase) {
  dir.Write("mail/box.mbox",
            "From a@example.org Mon Jan  1 00:00:00 2024\nFrom: a@example.org\n"
            "Subject: one\n\nmarmots first\n\n"
            "From b@example.org Mon Jan  1 00:00:00 2024\nFrom: b@example.org\n"
            "Subject: two\n\nmarmots second\n");
  dir.Write("mail/note.txt", "a marmot note\n");
  auto report = [](const VdkIndexReport& r) {
    return std::to_string(r.added) + " " + std::to_string(r.updated) + " " +
           std::to_string(r.unchanged) + " " + std::to_string(r.removed);
  };
  auto both = [&](int flags) {
    EXPECT_EQ(engine.Index(local, {dir.path() + "/mail"}, flags), VDK_OK);
    const std::string one = report(engine.lastReport);
    EXPECT_EQ(engine.Index(sharded, {dir.path() + "/mail"}, flags), VDK_OK);
    EXPECT_EQ(report(engine.lastReport), one);
    return one;
  };
  EXPECT_EQ(both(0), "3 0 0 0");
  EXPECT_EQ(both(0), "0 0 2 0");
  dir.Write("mail/note.txt", "a changed marmot note, longer\n");
  EXPECT_EQ(both(0), "0 1 1 0");
  EXPECT_EQ(both(VDK_INDEX_FORCE), "0 3 0 0");
  ASSERT_EQ(engine.Index(sharded, {dir.path() + "/graded"}), VDK_OK);
  EXPECT_EQ(engine.lastReport.unchanged, kDocuments);
  EXPECT_EQ(engine.Column(engine.Search("marmots", {sharded}), "vdkvgwkey").size(), 3u);
}

TEST_F(ShardedCollection, RemoteDocumentTextHasItsHitsMarked) {
  VdkSearch one = engine.Search("odd", {local});
  VdkSearch many = engine.Search("odd", {sharded});
  ASSERT_NE(many, nullptr);
  int localHits = -1;
  int remoteHits = -1;
  std::string remote = engine.Stream(many, 0, true, &remoteHits);
  EXPECT_NE(remote.find("[odd]"), std::string::npos) << remote;
  EXPECT_EQ(remoteHits, 1);
  // The same document in the local collection reads the same.
  std::string key = engine.Column(many, "vdkvgwkey")[0];
  std::vector<std::string> localKeys = engine.Column(one, "vdkvgwkey");
  // The documents that match "odd" tie, so the same document can have another rank in the local
  // results. It is looked up by key, and its distance from the start is the rank to stream.
  auto at = std::find(localKeys.begin(), localKeys.end(), key);
  ASSERT_NE(at, localKeys.end());
  EXPECT_EQ(engine.Stream(one, static_cast<int>(at - localKeys.begin()), true, &localHits), remote);
  EXPECT_EQ(engine.HitTerms(many, 0), std::vector<std::string>{"odd"});
}

// Follows one shard through failure, back-off and return, with one engine and one open collection
// throughout.
TEST_F(ShardedCollection, KilledShardIsLeftOutUntilItAnswersAgain) {
  VdkSearch before = engine.Search("apple", {sharded});
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(OfSearch(before).stale, 0);
  VdkCollection lost = engine.Open(servers[1].Url());
  ASSERT_NE(lost, nullptr);
  // Has to be read while the server still runs. It gives the number of results that must disappear
  // later.
  const int lostDocs = static_cast<int>(CollectionShards(lost).documents);
  VdkCollectionClose(lost);

  servers[1].Stop();
  // Taken before the first search that can notice the failure, so the time measured from here is
  // never shorter than the back-off has really run.
  auto failedAt = std::chrono::steady_clock::now();
  EXPECT_EQ(OfSearch(before).stale, 1) << "a search over the lost shard is to be made again";
  VdkSearch during = engine.Search("apple", {sharded});
  ASSERT_NE(during, nullptr) << "the other shards answer";
  // Every document contains "apple", so the loss is exactly the shard's share: if it held 8
  // documents, 16 remain.
  EXPECT_EQ(engine.Column(during, "vdkvgwkey").size(), static_cast<size_t>(kDocuments - lostDocs));
  SearchShards s = OfSearch(during);
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.answered, 2);
  EXPECT_EQ(s.missing, servers[1].Url());
  EXPECT_TRUE(Contains(engine.messages, "Shard " + servers[1].Url(), "failed"));
  EXPECT_EQ(CollectionShards(sharded).missing, servers[1].Url());

  // Within the back-off the shard is not tried: no further message.
  int failures = Count(engine.messages, servers[1].Url());
  ASSERT_NE(engine.Search("apple", {sharded}), nullptr);
  // Checked after the search has returned. On a slow machine the 300 ms may already be over, and a
  // new try could then rightly add a message, so the count is compared only inside the window.
  if (std::chrono::steady_clock::now() - failedAt < std::chrono::milliseconds(kRetryMs)) {
    EXPECT_EQ(Count(engine.messages, servers[1].Url()), failures);
  }

  // Back: the first search after the back-off (which doubles with each
  // failed try) covers it again.
  ASSERT_TRUE(servers[1].Restart());
  VdkSearch after = nullptr;
  // Polls every 50 ms instead of sleeping once, since the length of the back-off depends on how
  // many tries failed. Ten seconds bound the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    after = engine.Search("apple", {sharded});
    ASSERT_NE(after, nullptr);
    if (OfSearch(after).answered == 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(OfSearch(after).answered, 3);
  EXPECT_EQ(OfSearch(after).missing, "");
  // Keys and order match the local collection again, so the returned shard takes part in the
  // ranking as before.
  EXPECT_EQ(engine.Column(after, "vdkvgwkey"),
            engine.Column(engine.Search("apple", {local}), "vdkvgwkey"));
  EXPECT_TRUE(Contains(engine.messages, "Shard " + servers[1].Url(), "answers again"));
}

// The facet counts of a search as "facet value count" rows; a collection
// is named by its place in the search.
std::vector<std::string> FacetRows(VdkSearch s) {
  auto arg = VdkBlock<VdkFacetArg>();
  arg.now = 1600000000;
  VdkFacets* raw = nullptr;
  std::vector<std::string> rows;
  if (VdkSearchGetFacets(s, &arg, &raw) != VDK_OK) return rows;
  VdkFacetsPtr facets(raw);
  int collection = 0;
  for (int32_t i = 0; i < facets->count; ++i) {
    const VdkFacetCount& f = facets->counts[i];
    const bool byCollection = std::string(f.facet) == "collection";
    rows.push_back(std::string(f.facet) + " " +
                   (byCollection ? std::to_string(collection++) : std::string(f.value)) + " " +
                   std::to_string(f.count));
  }
  return rows;
}

TEST_F(ShardedCollection, FacetsOverRemoteShardsEqualOneLocalDatabase) {
  // Copies of one text (counted once), and types of their own.
  dir.Write("more/twin1.txt", "apple twin\n");
  dir.Write("more/twin2.txt", "apple twin\n");
  dir.Write("more/page.html", "<html><body><p>apple twin page</p></body></html>\n");
  dir.Write("more/notes.md", "# apple\n\ntwin notes\n");
  ASSERT_EQ(engine.Index(local, {dir.path() + "/more"}), VDK_OK);
  ASSERT_EQ(engine.Index(sharded, {dir.path() + "/more"}), VDK_OK);
  for (const char* query : {"apple", "twin", "odd"}) {
    SCOPED_TRACE(query);
    VdkSearch one = engine.Search(query, {local});
    VdkSearch many = engine.Search(query, {sharded});
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);
    const std::vector<std::string> expected = FacetRows(one);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(FacetRows(many), expected);
    // Two collections: each one's own count.
    VdkSearch both = engine.Search(query, {local, sharded});
    ASSERT_NE(both, nullptr);
    std::vector<std::string> rows = FacetRows(both);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(rows[0].rfind(' ')), expected[0].substr(expected[0].rfind(' ')));
    EXPECT_EQ(rows[1].substr(rows[1].rfind(' ')), expected[0].substr(expected[0].rfind(' ')));
  }
  EXPECT_FALSE(Contains(engine.messages, "UnimplementedError", ""));
}

// A server that hangs (stopped, its connections accepted and never
// answered) costs a search the one time-out it meets; it is then left out,
// named missing on every page it was lost from, and tried again in the
// background until it answers. The bounds are far above the time a search
// takes and below what one more time-out would make.
TEST(HungShard, CostsOneTimeoutIsLeftOutAndReturns) {
  constexpr int kTimeoutMs = 1500;
  TempDir dir;
  WriteGraded(dir);
  Engine engine{"utf8", "english", "${yyyy}-${mm}-${dd}", 0, kRetryMs, kTimeoutMs};
  TcpServer servers[3];
  std::string stub;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(servers[i].Start(dir.path() + "/shard" + std::to_string(i), true));
    stub += "remote " + servers[i].Address() + "\n";
  }
  VdkCollection c = engine.Open(dir.Write("three.stub", stub));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(engine.Index(c, {dir.path() + "/graded"}), VDK_OK);
  VdkSearch before = engine.Search("apple", {c});
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(OfSearch(before).answered, 3);

  using Ms = std::chrono::milliseconds;
  auto took = [](auto&& fn) {
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
  };
  servers[1].Pause();
  // A page of a search made before: its documents on the hung shard cannot
  // be read, and the search tells that the shard is missing.
  Ms reading = took([&] { engine.Column(before, "vdkvgwkey"); });
  EXPECT_LT(reading.count(), 2 * kTimeoutMs);
  SearchShards lost = OfSearch(before);
  EXPECT_EQ(lost.stale, 1);
  EXPECT_EQ(lost.answered, 2);
  EXPECT_EQ(lost.missing, servers[1].Url());

  // New searches leave it out without waiting, also once its back-off has
  // passed: the tries run in the background.
  for (int i = 0; i < 4; ++i) {
    VdkSearch during = nullptr;
    Ms searching = took([&] { during = engine.Search("apple", {c}); });
    ASSERT_NE(during, nullptr);
    EXPECT_LT(searching.count(), kTimeoutMs) << "search " << i;
    EXPECT_EQ(OfSearch(during).answered, 2);
    EXPECT_EQ(OfSearch(during).missing, servers[1].Url());
    std::this_thread::sleep_for(Ms(kRetryMs));
  }

  servers[1].Resume();
  VdkSearch after = nullptr;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    after = engine.Search("apple", {c});
    ASSERT_NE(after, nullptr);
    if (OfSearch(after).answered == 3) break;
    std::this_thread::sleep_for(Ms(50));
  }
  EXPECT_EQ(OfSearch(after).answered, 3);
  EXPECT_EQ(engine.Column(after, "vdkvgwkey").size(), static_cast<size_t>(kDocuments));
  EXPECT_TRUE(Contains(engine.messages, "Shard " + servers[1].Url(), "answers again"));
}

TEST_F(ShardedCollection, OpenWithAShardDownAndIndexingRefused) {
  servers[2].Stop();
  VdkCollection again = engine.Open(stubPath);
  ASSERT_NE(again, nullptr) << "a missing shard does not fail the open";
  Shards info = CollectionShards(again);
  EXPECT_EQ(info.count, 3);
  EXPECT_EQ(info.answered, 2);
  EXPECT_EQ(info.missing, servers[2].Url());
  VdkSearch s = engine.Search("apple", {again});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(OfSearch(s).answered, 2);
  // Indexing spreads documents over every shard: it needs them all.
  EXPECT_EQ(engine.Index(again, {dir.path() + "/graded"}), VDK_ERR_NOT_COLLECTION);
  EXPECT_TRUE(Contains(engine.messages, "cannot be reached for writing", ""));
  // The opening said what failed, nothing of searches.
  EXPECT_TRUE(Contains(engine.messages, "Shard " + servers[2].Url(), "cannot be reached: "));
  EXPECT_FALSE(Contains(engine.messages, "searching the other shards", ""));
}

// One refused path. Exactly one of stub and path is set, and reason is a part of the message the
// engine must give.
struct BadPath {
  const char* what;
  const char* stub;  // null: the path itself is `path`
  const char* path;
  const char* reason;
};

TEST(ShardPaths, PathsAndStubLinesThatAreNotCollectionsAreRefusedWithTheReason) {
  // 70000 is above 65535, the highest port, and an IPv6 address without brackets does not show
  // where the port begins. For the missing local shard the message need only name it.
  const BadPath kCases[] = {
      {"program shard", "remote :xapian-progsrv db\n", nullptr, "program shards"},
      {"no port", "remote 127.0.0.1\n", nullptr, "is not HOST:PORT"},
      {"port too big", "remote 127.0.0.1:70000\n", nullptr, "is not HOST:PORT"},
      {"unbracketed v6", "remote fe80::1:4000\n", nullptr, "is not HOST:PORT"},
      {"unknown type", "inmemory\n", nullptr, "unknown database type"},
      {"empty stub", "# nothing\n\n", nullptr, "lists no database"},
      {"no path", "auto\n", nullptr, "names no database"},
      {"local shard missing", "auto nowhere\n", nullptr, "nowhere"},
      {"tcp without port", nullptr, "tcp://127.0.0.1", "is not tcp://HOST:PORT"},
  };
  TempDir dir;
  Engine engine;
  for (const BadPath& c : kCases) {
    SCOPED_TRACE(c.what);
    // Several cases expect the same reason, so a message left from the case before could make this
    // one pass wrongly.
    engine.messages.clear();
    std::string path = c.stub ? dir.Write("bad.stub", c.stub) : c.path;
    EXPECT_EQ(engine.Open(path), nullptr);
    EXPECT_EQ(engine.lastStatus, VDK_ERR_NOT_COLLECTION);
    EXPECT_TRUE(Contains(engine.messages, c.reason, ""))
        << (engine.messages.empty() ? "" : engine.messages[0]);
  }
}

TEST(ShardPaths, CreatingARemoteDatabaseIsRefusedAndMakesNoFolder) {
  TempDir dir;
  Engine engine;
  auto arg = VdkBlock<VdkCollectionCreateArg>();
  arg.path = "tcp://127.0.0.1:1";
  EXPECT_EQ(VdkCollectionCreate(engine.session, &arg), VDK_ERR_ARGUMENT);
  EXPECT_TRUE(Contains(engine.messages, "its server", "makes it"));
  // Taken as a file path, the URL would begin with a folder "tcp:" in the working directory, so
  // that is where a wrongly made folder would appear.
  struct stat st {};
  EXPECT_NE(stat("tcp:", &st), 0) << "no folder named after the URL";
}

// Starting and stopping a server first yields a well-formed URL at which nothing answers any more.
// Opening and searching still succeed, with no results and the URL listed as missing.
TEST(ShardPaths, RemoteOnlyCollectionThatIsDownOpensAndSearchesNothing) {
  TcpServer server;
  TempDir dir;
  ASSERT_TRUE(server.Start(dir.path() + "/db", true));
  std::string url = server.Url();
  server.Stop();
  Engine engine;
  VdkCollection c = engine.Open(url);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(CollectionShards(c).answered, 0);
  VdkSearch s = engine.Search("anything", {c});
  ASSERT_NE(s, nullptr) << (engine.messages.empty() ? "" : engine.messages.back());
  EXPECT_EQ(engine.Info(s).retrieved, 0);
  EXPECT_EQ(OfSearch(s).missing, url);
}

}  // namespace
}  // namespace enginetest
