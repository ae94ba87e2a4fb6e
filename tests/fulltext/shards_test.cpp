// A collection of a local and a remote shard, searched by pages of the real
// server while the remote shard's server is killed and started again.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "bridge_fixture.h"
#include "tcp_server.h"

namespace bridgetest {
namespace {

using ShardPageTest = BridgeTest;

// The same search is asked in three states of the remote shard: up, stopped and started again. The
// page's counts, its list of missing shards and the server's error output must follow each change
// while the page server itself keeps running.
TEST_F(ShardPageTest, PageNamesTheShardThatStoppedAnsweringUntilItIsBack) {
  site.Write("far-docs/fox.txt", "A red fox sleeps far away.\n");
  ASSERT_TRUE(BuildCollection(site.File("far"), {site.File("far-docs")}));
  testsupport::TcpServer remote;
  ASSERT_TRUE(remote.Start(site.File("far"), false));
  // The stub joins the fixture's local collection and the remote server, so the remote must be
  // started first: its address is written into the file here.
  site.Write("both.stub", "auto coll\nremote " + remote.Address() + "\n");
  Configure({{"Fulltext", "Path1", "./both.stub"}, {"Fulltext", "RemoteRetry", "300"}});
  // The brackets around the missing shards make an empty list visible as [] instead of as nothing.
  // The first line reports on the search, the second on the source that #LOADINFO loads.
  Template("q.hts",
           "#NSUB OFF\n"
           "#QUERY\n"
           "retrieved=$Retrieved shards=$ShardsAnswered/$ShardCount missing=[$MissingShards]\n"
           "#LOADINFO\n"
           "source=$SourceShardsAnswered/$SourceShardCount [$SourceMissingShards]\n");
  Server server(site);
  ASSERT_TRUE(server.started());

  // Each shard holds one document about a fox, hence two results. This proves that both shards
  // answer before one is taken away.
  std::string page = Page(server, "/q.hts?Query=fox");
  EXPECT_NE(page.find("retrieved=2 shards=2/2 missing=[]"), std::string::npos) << page;
  EXPECT_NE(page.find("source=2/2 []"), std::string::npos) << page;

  // With the remote gone the page still comes, with the local shard's one result and the remote's
  // URL as missing.
  remote.Stop();
  page = Page(server, "/q.hts?Query=fox");
  EXPECT_NE(page.find("retrieved=1 shards=1/2 missing=[" + remote.Url() + "]"), std::string::npos)
      << page;
  EXPECT_NE(page.find("source=1/2 [" + remote.Url() + "]"), std::string::npos) << page;
  EXPECT_NE(server.Errors().find("Shard " + remote.Url()), std::string::npos) << server.Errors();

  // The stub is not written again, so the shard can be found only at the address it had before.
  ASSERT_TRUE(remote.Restart());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each round asks for a fresh page, at least once and for about ten seconds at most. If the
  // shard stays away, the loop ends and the check after it fails with the last page.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    page = Page(server, "/q.hts?Query=fox");
  } while (page.find("shards=2/2") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_NE(page.find("retrieved=2 shards=2/2 missing=[]"), std::string::npos) << page;
  EXPECT_NE(server.Errors().find("answers again"), std::string::npos) << server.Errors();
}

// The facets of a stub with a remote shard count both shards' results on
// the page, and the source list's last indexed time is its shards' newest
// commit (not the stub file's time).
TEST_F(ShardPageTest, FacetsAndLastIndexedOfAStubWithARemoteShard) {
  // The two remote files differ in type. With the local text file they make three results:
  // text/plain 2 and text/html 1.
  site.Write("far-docs/fox.txt", "A red fox sleeps far away.\n");
  site.Write("far-docs/fox.html", "<html><body><p>A fox page.</p></body></html>\n");
  ASSERT_TRUE(BuildCollection(site.File("far"), {site.File("far-docs")}));
  testsupport::TcpServer remote;
  ASSERT_TRUE(remote.Start(site.File("far"), false));
  site.Write("both.stub", "auto coll\nremote " + remote.Address() + "\n");
  // The stub is older than either shard's last commit.
  const std::string stub = site.File("both.stub");
  // The pair is access and modification time. 1000000000 seconds after the epoch lies in September
  // 2001, so a page that took the stub's own time would print a date beginning with 2001.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, stub.c_str(), old, 0), 0);
  Configure({{"Fulltext", "Path1", "./both.stub"}});
  Template("f.hts",
           "#NSUB OFF\n"
           "#DEFINE Facets Y\n"
           "#QUERY\n"
           "retrieved=$Retrieved\n"
           "#DO(FACETS)\n"
           "facet $Facet.Kind $Facet.Value $Facet.Count\n"
           "#DONE(FACETS)\n"
           "#LOADINFO\n"
           "indexed=$SourceIndexedDate\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string page = Page(server, "/f.hts?Query=fox");
  EXPECT_NE(page.find("retrieved=3"), std::string::npos) << page;
  EXPECT_NE(page.find("facet type text/plain 2"), std::string::npos) << page;
  EXPECT_NE(page.find("facet type text/html 1"), std::string::npos) << page;
  // The real commit time changes with every run, so the test rules out the two wrong outcomes
  // instead: the stub's year and an empty date.
  EXPECT_EQ(page.find("indexed=2001-"), std::string::npos) << page;
  EXPECT_EQ(page.find("indexed=\n"), std::string::npos) << page;
  EXPECT_EQ(server.Errors().find("UnimplementedError"), std::string::npos) << server.Errors();
}

}  // namespace
}  // namespace bridgetest
