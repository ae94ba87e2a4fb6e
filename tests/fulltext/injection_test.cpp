// Request values stay data: every shipped template is requested with
// attack values in every parameter it reads, and none of them may run a
// command (write a file, sleep), run a function (show the environment) or
// reach the page unescaped.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_fixture.h"

namespace bridgetest {
namespace {

namespace fs = std::filesystem;

constexpr char kCanaryName[] = "RORARO_INJECTION_CANARY";
constexpr char kCanary[] = "canary-3f9a1c";

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The symbol names a template reads: its references, by value or by name,
// and the names its #IFDEF and #IFNDEF test, with those of the templates it
// includes (named, like `name`, from the template folder `root`).
std::set<std::string> NamesRead(const fs::path& root, const std::string& name,
                                std::set<std::string>* seen) {
  std::set<std::string> names;
  if (!seen->insert(name).second) return names;
  const std::string text = ReadText(root / name);
  static const std::regex reference(R"(\$\$?\{?([A-Za-z_][A-Za-z0-9_.\-]*))");
  static const std::regex tested(R"(#IFN?DEF\(\s*([A-Za-z0-9_.\-]+)\s*\))", std::regex::icase);
  static const std::regex include(R"(#INCLUDE\(\s*([^),\s]+)\s*\))", std::regex::icase);
  for (const std::regex* r : {&reference, &tested})
    for (std::sregex_iterator it(text.begin(), text.end(), *r), end; it != end; ++it)
      names.insert((*it)[1]);
  for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it) {
    const std::string included = (*it)[1];
    if (fs::exists(root / included))
      for (const std::string& n : NamesRead(root, included, seen)) names.insert(n);
  }
  return names;
}

struct Attack {
  std::string value;
  const char* what;
};

class InjectionTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    setenv(kCanaryName, kCanary, 1);  // the server inherits it
    written = site.File("injected-output");
    settings = site.File("injected-settings");
    attacks = {
        {"x') #OUTPUT " + written + " w #REM", "ends a list, unquoted or in single quotes"},
        {"x\") #SLEEP 3 #REM", "ends a list in double quotes"},
        {"x, y) #PutCfgValue(" + settings + ", s, k, v) #REM", "ends a host command's arguments"},
        {"#SLEEP 3", "begins a line or a condition's rest"},
        {std::string("#GetServerVariable(") + kCanaryName + ")<x-inject>",
         "nested substitution, raw echo"},
    };
  }

  // Requests the page and checks that no attack took effect.
  void Expect(const Server& server, const std::string& path, const std::string& what) {
    const auto start = std::chrono::steady_clock::now();
    const std::string page = Page(server, path);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0) << what << ": the page took " << seconds << " s (a #SLEEP ran?)\n"
                            << path;
    EXPECT_FALSE(fs::exists(written)) << what << ": #OUTPUT ran\n" << path;
    EXPECT_FALSE(fs::exists(settings)) << what << ": #PutCfgValue ran\n" << path;
    EXPECT_EQ(page.find(kCanary), std::string::npos) << what << ": the environment leaked\n"
                                                     << path;
    EXPECT_EQ(page.find("<x-inject>"), std::string::npos)
        << what << ": a value reached the page raw\n"
        << path;
    std::error_code ec;
    fs::remove(written, ec);
    fs::remove(settings, ec);
  }

  std::string written, settings;
  std::vector<Attack> attacks;
};

TEST_F(InjectionTest, NoRequestValueRunsAsTemplateCode) {
  const fs::path shipped = fs::path(RORARO_SOURCE_DIR) / "site" / "templates";
  size_t requests = 0;
  for (const auto& language : fs::directory_iterator(shipped)) {
    if (!language.is_directory()) continue;
    const std::string lang = language.path().filename().string();
    if (lang == "common") continue;  // included by the pages, never requested
    SCOPED_TRACE("language " + lang);
    Configure({{"HTML", "Box", RORARO_SOURCE_DIR "/site/html"},
               {"HTML", "TemplateBox", shipped.string()},
               {"Server", "Language", lang}});
    Server server(site);
    ASSERT_TRUE(server.started());
    // A search to page through, so that the result and document pages get
    // as far as their result lines.
    const std::string first = Page(server, "/search.hts?Query=alpha&ResultCount=5");
    const size_t at = first.find("SearchID=");
    ASSERT_NE(at, std::string::npos) << first;
    const std::string searchId = first.substr(at + 9, 40);
    // The requests the pages are made for: none, a search with a document,
    // an indexing start and an indexing watch.
    const std::vector<std::map<std::string, std::string>> contexts = {
        {},
        {{"Query", "alpha"}, {"SearchID", searchId}, {"ZEL_Rank", "1"}, {"ResultCount", "5"}},
        {{"Start", "1"}, {"Collection", "data"}, {"Folder", site.File("no-such-folder")}},
        {{"Watch", "1"}, {"Collection", "data"}},
    };
    std::set<std::string> texts;
    {
      static const std::regex defined(R"(#DEFINE (T_[A-Za-z]+) ')");
      const std::string body = ReadText(language.path() / "texts.hts");
      for (std::sregex_iterator it(body.begin(), body.end(), defined), end; it != end; ++it)
        texts.insert((*it)[1]);
    }
    for (const auto& entry : fs::directory_iterator(language.path())) {
      if (entry.path().extension() != ".hts") continue;
      if (entry.path().filename() == "texts.hts") continue;  // included, never requested
      const std::string name = entry.path().filename().string();
      std::set<std::string> seen;
      std::set<std::string> names = NamesRead(shipped, lang + "/" + name, &seen);
      // The texts of the language are defined before a page reads any of
      // them (shipped_site_test checks that every language defines every
      // text the pages use): a request value of that name never survives.
      for (const std::string& text : texts) names.erase(text);
      for (const auto& context : contexts) {
        for (const Attack& attack : attacks) {
          // The value in one parameter at a time, the others as a page
          // sends them, then in every parameter at once.
          std::vector<std::map<std::string, std::string>> queries;
          for (const std::string& n : names) {
            auto query = context;
            query[n] = attack.value;
            queries.push_back(query);
          }
          std::map<std::string, std::string> all;
          for (const std::string& n : names) all[n] = attack.value;
          queries.push_back(all);
          for (const auto& query : queries) {
            std::string path = "/" + name + "?";
            for (const auto& [key, value] : query)
              path += UrlEncode(key) + "=" + UrlEncode(value) + "&";
            Expect(server, path, name + ": " + attack.what);
            ++requests;
            if (HasFailure()) return;
          }
        }
      }
    }
  }
  EXPECT_GT(requests, 100u);
}

}  // namespace
}  // namespace bridgetest
