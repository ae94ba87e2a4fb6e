// A collection of a local and a remote shard, searched by pages of the real
// server while the remote shard's server is killed and started again.
#include <chrono>
#include <thread>

#include "bridge_fixture.h"
#include "tcp_server.h"

namespace bridgetest {
namespace {

using ShardPageTest = BridgeTest;

TEST_F(ShardPageTest, PageNamesTheShardThatStoppedAnsweringUntilItIsBack) {
  // The local collection has a fox document as well, so the number of hits tells which shards
  // answered: 2 with both, 1 with the local one alone.
  site.Write("far-docs/fox.txt", "A red fox sleeps far away.\n");
  ASSERT_TRUE(BuildCollection(site.File("far"), {site.File("far-docs")}));
  testsupport::TcpServer remote;
  ASSERT_TRUE(remote.Start(site.File("far"), false));
  // The remote server is started first, because its address goes into this file. Path1 then names
  // the file instead of a collection folder.
  site.Write("both.stub", "auto coll\nremote " + remote.Address() + "\n");
  Configure({{"Fulltext", "Path1", "./both.stub"}, {"Fulltext", "RemoteRetry", "300"}});
  Template("q.hts",
           "#NSUB OFF\n"
           "#QUERY\n"
           "retrieved=$Retrieved shards=$ShardsAnswered/$ShardCount missing=[$MissingShards]\n"
           "#LOADINFO\n"
           "source=$SourceShardsAnswered/$SourceShardCount [$SourceMissingShards]\n");
  Server server(site);
  ASSERT_TRUE(server.started());

  std::string page = Page(server, "/q.hts?Query=fox");
  EXPECT_NE(page.find("retrieved=2 shards=2/2 missing=[]"), std::string::npos) << page;
  EXPECT_NE(page.find("source=2/2 []"), std::string::npos) << page;

  // Losing the shard must not fail the search: the local hit is still listed, and both the query
  // and the source table name the missing shard by its URL.
  remote.Stop();
  page = Page(server, "/q.hts?Query=fox");
  EXPECT_NE(page.find("retrieved=1 shards=1/2 missing=[" + remote.Url() + "]"), std::string::npos)
      << page;
  EXPECT_NE(page.find("source=1/2 [" + remote.Url() + "]"), std::string::npos) << page;
  EXPECT_NE(server.Errors().find("Shard " + remote.Url()), std::string::npos) << server.Errors();

  // Neither the stub file nor the page server is touched here, so the shard has to come back at
  // its old address and be found there by the running server.
  ASSERT_TRUE(remote.Restart());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Recovery takes an unknown time, so pages are requested until both shards answer or ten seconds
  // have passed. The checks after the loop judge the last page, so running out of time fails the
  // test there.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    page = Page(server, "/q.hts?Query=fox");
  } while (page.find("shards=2/2") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_NE(page.find("retrieved=2 shards=2/2 missing=[]"), std::string::npos) << page;
  EXPECT_NE(server.Errors().find("answers again"), std::string::npos) << server.Errors();
}

}  // namespace
}  // namespace bridgetest
