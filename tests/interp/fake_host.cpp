/*
 * Runs templates for tests against a host that lives in memory. The interpreter calls back through
 * kFakeHost, and each callback that records something finds its FakeHost through the record's host
 * pointer. TestPage owns the record and puts templates into its folder; a run clears the page
 * text, generates the page and returns what the callbacks gathered. Messages and hook names are
 * not cleared by a run, so they add up over several.
 */
#include "fake_host.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

FakeHost* HostOf(GlobalData* g) { return g ? static_cast<FakeHost*>(g->host) : nullptr; }

void LineOutput(GlobalData* g, const char* text) {
  if (FakeHost* h = HostOf(g)) h->page += text;
}

void MessageOutput(GlobalData* g, const char* text) {
  if (FakeHost* h = HostOf(g)) h->messages.emplace_back(text);
}

int32_t Command(GlobalData* g, ZelString* line, uint32_t /*offset*/) {
  if (FakeHost* h = HostOf(g)) {
    const char* text = line->text ? line->text : "";
    h->hooks.push_back(std::string("UsrCommand:") + text);
    h->page += text;
  }
  return 1;
}

void ServerVariable(GlobalData* g, const char* name, char* buffer, int size) {
  // With no room at all, even the terminating zero below would be written out of bounds.
  if (size <= 0) return;
  buffer[0] = 0;
  FakeHost* h = HostOf(g);
  if (!h) return;
  auto it = h->serverVariables.find(name);
  if (it != h->serverVariables.end()) {
    std::strncpy(buffer, it->second.c_str(), size - 1);
    // strncpy adds no zero when the value fills the space: with size 4, "abcdef" leaves "abc" and
    // this line ends it.
    buffer[size - 1] = 0;
  }
}

void LoadInfoHook(GlobalData* g) {
  if (FakeHost* h = HostOf(g)) h->hooks.emplace_back("LoadInfo");
}
void QueryHook(GlobalData* g) {
  if (FakeHost* h = HostOf(g)) h->hooks.emplace_back("UsrQuery");
}
void DocHook(GlobalData* g) {
  if (FakeHost* h = HostOf(g)) h->hooks.emplace_back("UsrDoc");
}

}  // namespace

// The entries are matched by position, and the last three share one signature, so swapping them
// would still compile.
const HostFunctions kFakeHost = {LineOutput,   MessageOutput, Command, ServerVariable,
                                 LoadInfoHook, QueryHook,     DocHook};

TestPage::TestPage() {
  dir_ = (folder_.path().empty() ? std::string("/tmp") : folder_.path()) + "/";
  GlobalData* proto = GlobalDataInit(nullptr);
  proto->hostFunctions = &kFakeHost;
  proto->templDir = ZelStrDup(dir_.c_str());
  proto->messages = 1;
  g_ = GlobalDataInit(proto);
  GlobalDataFree(proto);
  // GlobalDataFree leaves the record's own block allocated, so it is freed separately, here and in
  // the destructor.
  std::free(proto);
  g_->host = &host_;
}

TestPage::~TestPage() {
  GlobalDataFree(g_);
  std::free(g_);
}

void TestPage::WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(dir_ + name, std::ios::binary);
  out << bytes;
}

// The first run writes main.hts and the second main2.hts, as the number is read after the
// increment.
std::string TestPage::Run(const std::string& templateText) {
  // A record loads each template once, so every run gets a file of its own.
  std::string name = runs_++ ? "main" + std::to_string(runs_) + ".hts" : "main.hts";
  WriteFile(name, templateText);
  return RunFile(name);
}

std::string TestPage::RunFile(const std::string& name) {
  host_.page.clear();
  GeneratePage(g_, name.c_str());
  return host_.page;
}

std::string TestPage::Messages() const {
  std::string all;
  for (const auto& m : host_.messages) all += m + "\n";
  return all;
}
