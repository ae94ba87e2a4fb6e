// Relative paths of the settings are taken from the settings file's folder:
// the repository's own settings, started from "/", find the site, the log
// and the demo collection beside the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge_fixture.h"
#include "server_fixture.h"

namespace {

namespace fs = std::filesystem;
using bridgetest::BuildCollection;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SettingsFolder, TheRepositorysSettingsStartedFromTheRootFindSiteLogAndCollection) {
  Site site;
  // The repository's settings file as it is, in a folder of its own with
  // the repository's site beside it and a small demo collection where the
  // settings name it.
  site.Write("roraro.cfg", ReadFile(RORARO_SOURCE_DIR "/roraro.cfg"));
  fs::create_symlink(fs::path(RORARO_SOURCE_DIR) / "site", site.File("site"));
  site.Write("docs/heron.txt", "Herons\nThe grey heron waits at the water.\n");
  fs::create_directories(site.File("build"));
  ASSERT_TRUE(BuildCollection(site.File("build/demo-collection"), {site.File("docs")}));
  site.startFolder = "/";
  Server server(site);
  ASSERT_TRUE(server.started()) << server.Errors();
  const Response start = Split(Exchange(server.port(), "GET / HTTP/1.0\r\n\r\n"));
  ASSERT_FALSE(start.headers.empty());
  EXPECT_NE(start.headers[0].find("200"), std::string::npos) << start.headers[0];
  EXPECT_NE(start.body.find("demo"), std::string::npos);
  const Response found =
      Split(Exchange(server.port(), "GET /search.hts?Query=heron HTTP/1.0\r\n\r\n"));
  EXPECT_NE(found.body.find("heron.txt"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Errors().find("does not exist"), std::string::npos) << server.Errors();
  // The access log is the one beside the settings.
  EXPECT_NE(ReadFile(site.File("build/roraro.log")).find("GET / "), std::string::npos);
  EXPECT_FALSE(fs::exists("/build/roraro.log"));
}

}  // namespace
