// The engine start: module slots, the Hidden template under the lock,
// collections that fail to open, a session that cannot be made.
#include <string>

#include "bridge_fixture.h"

namespace bridgetest {
namespace {

using EngineStartTest = BridgeTest;

TEST_F(EngineStartTest, ModuleSlotsAndHiddenTemplateRunOnce) {
  const std::string m = TEST_MODULE;
  Configure({{"Fulltext", "CollectionCount", "3"},
             {"Fulltext", "Name2", "missing"},
             {"Fulltext", "Path2", "./missing"},
             {"Fulltext", "Name3", "second"},
             {"Fulltext", "Path3", "./coll"},
             {"Modules", "Count", "3"},
             {"Modules", "Load1", "#external(" + m + ", Counter)"},
             {"Modules", "Load2", ""},
             {"Modules", "Load3", "ignored text #external(" + m + ", Counter)"},
             {"Modules", "Open1",
              "#external(" + m + ", Handles, VDKSESSION, VDKCOLLECTION[COLLNAME]) COLLNAME"}});
  // The Hidden template runs with the engine ready and sees the slots' results.
  Template("hidden.hts", "#IF($Load3 == 2) #opencoll(hidden, ./coll)\n");
  Template("t.hts",
           "#LOADINFO\n#DO(SOURCE)\nsource $SourceName\n#DONE(SOURCE)\n"
           "load1=$Load1 load2=$Load2 load3=$Load3 open=$Open1data,$Open1second\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  Page(server, "/t.hts");  // the first page may have been made before the start was over
  const std::string page = Page(server, "/t.hts");
  EXPECT_NE(page.find("source hidden\n"), std::string::npos) << page;
  EXPECT_NE(page.find("source second\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("source missing"), std::string::npos) << page;
  EXPECT_NE(page.find("load1=1 load2= load3=2 open=3,3\n"), std::string::npos) << page;
  server.Stop();
  EXPECT_NE(server.Errors().find("VdkCollectionOpen failed with code -20\n"), std::string::npos);
}

TEST_F(EngineStartTest, PageDuringTheStartWaitsForIt) {
  // A slow module call holds the engine start; the collections open after it.
  Configure({{"Modules", "Count", "1"},
             {"Modules", "Load1", "#external(" + std::string(TEST_MODULE) + ", Sleep, 1500)"}});
  Template("t.hts",
           "#LOADINFO\n#DO(SOURCE)\nsource "
           "$SourceName\n#DONE(SOURCE)\n#getprogress(data)\nrv=$ReturnValue\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  EXPECT_EQ(Page(server, "/t.hts"), "source data\nrv=0\n");
}

TEST_F(EngineStartTest, NoSessionMeansNoCollectionsButPagesStillServe) {
  Configure({{"Fulltext", "Charmap", "no-such-charmap"}});
  Template("hidden.hts", "#opencoll(hidden, ./coll)\n");
  Template("t.hts",
           "#LOADINFO\n#DO(SOURCE)\nsource $SourceName\n#DONE(SOURCE)\n#QUERY\nerror=$Error\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string page = Page(server, "/t.hts?Query=alpha");
  EXPECT_EQ(page.find("source"), std::string::npos) << page;
  EXPECT_NE(Value(page, "error"), "");
  server.Stop();
  EXPECT_NE(server.Errors().find("VdkSessionNew failed with code -10\n"), std::string::npos)
      << server.Errors();
}

TEST_F(EngineStartTest, DefaultsOpenDataFromColl) {
  site.Configure();  // no Fulltext section at all
  Template("t.hts", "#LOADINFO\n#DO(SOURCE)\nsource $SourceName\n#DONE(SOURCE)\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  EXPECT_EQ(Page(server, "/t.hts"), "source data\n");
}

}  // namespace
}  // namespace bridgetest
