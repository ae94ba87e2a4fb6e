// A site for the bridge tests: the server fixture's temporary folder with a
// collection "data" built from documents the test writes, the engine
// settings pointing at it, and helpers that fetch pages.
#ifndef RORARO_TESTS_FULLTEXT_BRIDGE_FIXTURE_H
#define RORARO_TESTS_FULLTEXT_BRIDGE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_fixture.h"

namespace bridgetest {

// Creates a collection at `path` and indexes the folders and files into it
// through the engine's C interface; false when that fails.
bool BuildCollection(const std::string& path, const std::vector<std::string>& sources);

// The folder of the server binary (the program folder).
std::string ProgramFolder();

// The body of GET path (a request without HTTP version: the page only).
std::string Page(const Server& server, const std::string& path);

// The value that follows "name=" on a line of the page, up to the line end
// or the next blank.
std::string Value(const std::string& page, const std::string& name);

class BridgeTest : public ::testing::Test {
 protected:
  // Documents doc00.txt .. doc11.txt (all about alpha, titles in order) and
  // fox.txt, indexed into ./coll; the settings open it as "data".
  void SetUp() override;
  // Settings of the Fulltext section besides the defaults of SetUp.
  void Configure(const std::vector<Site::Setting>& extra = {});
  // Writes a template of the site. A final line end is dropped: the
  // interpreter would show it as one more, empty line.
  void Template(const std::string& name, std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    site.Write("templates/en/" + name, text);
  }

  Site site;
};

}  // namespace bridgetest

#endif  // RORARO_TESTS_FULLTEXT_BRIDGE_FIXTURE_H
