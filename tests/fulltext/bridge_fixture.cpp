/*
 * Prepares a site folder with a collection for tests of a server, and reads the name=value pages
 * it returns. SetUp writes thirteen documents, builds the collection from them and then writes the
 * configuration that names it. Tests fetch a page with Page and pick single values out of it with
 * Value.
 */
#include "bridge_fixture.h"

#include <cstdio>
#include <filesystem>

#include "vdk.h"

namespace bridgetest {

namespace {}  // namespace

// Each step runs only if those before it succeeded, and once the session exists it is freed on
// either outcome.
bool BuildCollection(const std::string& path, const std::vector<std::string>& sources) {
  auto sessionArg = VdkBlock<VdkSessionArg>();
  sessionArg.charmap = "utf8";
  VdkSession session = nullptr;
  if (VdkSessionNew(&session, &sessionArg) != VDK_OK) return false;
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = path.c_str();
  bool ok = VdkCollectionCreate(session, &create) == VDK_OK;
  auto open = VdkBlock<VdkCollectionOpenArg>();
  open.path = path.c_str();
  VdkCollection collection = nullptr;
  ok = ok && VdkCollectionOpen(session, &collection, &open) == VDK_OK;
  std::vector<const char*> paths;
  // These pointers refer to the caller's strings, which stay alive because the job is waited for
  // before returning.
  for (const std::string& s : sources) paths.push_back(s.c_str());
  auto index = VdkBlock<VdkIndexArg>();
  index.pathCount = uint16_t(paths.size());
  index.paths = paths.data();
  VdkIndexJob job = nullptr;
  ok = ok && VdkIndexStart(collection, &index, &job) == VDK_OK;
  if (ok) {
    ok = VdkIndexJobWait(job, nullptr) == VDK_OK;
    VdkIndexJobFree(job);
  }
  VdkSessionFree(session);
  return ok;
}

std::string ProgramFolder() { return std::filesystem::path(RORARO_BINARY).parent_path().string(); }

std::string Page(const Server& server, const std::string& path) {
  return Exchange(server.port(), "GET " + path + "\r\n");
}

std::string Value(const std::string& page, const std::string& name) {
  const std::string key = name + "=";
  for (size_t at = page.find(key); at != std::string::npos; at = page.find(key, at + 1)) {
    // The name must begin the page or follow a space or line break. Looking for "count" passes
    // over "discount=3" and searches on.
    if (at > 0 && page[at - 1] != '\n' && page[at - 1] != ' ') continue;
    size_t start = at + key.size();
    size_t end = page.find_first_of(" \n", start);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return "(missing)";
}

void BridgeTest::SetUp() {
  for (int i = 0; i < 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "docs/doc%02d.txt", i);
    char text[128];
    std::snprintf(text, sizeof text, "Alpha document %02d\nThis text is about alpha, number %d.\n",
                  i, i);
    site.Write(name, text);
  }
  site.Write("docs/fox.txt", "The quick brown fox\nA fox jumps over the lazy dog; the fox runs.\n");
  ASSERT_TRUE(BuildCollection(site.File("coll"), {site.File("docs")}));
  Configure();
}

void BridgeTest::Configure(const std::vector<Site::Setting>& extra) {
  std::vector<Site::Setting> all = {
      {"Fulltext", "Charmap", "utf8"},
      {"Fulltext", "CollectionCount", "1"},
      {"Fulltext", "Name1", "data"},
      {"Fulltext", "Path1", "./coll"},
  };
  // Extra settings follow the defaults, so a test states only what it adds.
  all.insert(all.end(), extra.begin(), extra.end());
  site.Configure(all);
}

}  // namespace bridgetest
