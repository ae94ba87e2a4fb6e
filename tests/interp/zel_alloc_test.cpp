// Allocation failures: each one is reported with its out-of-memory message,
// the page goes on, nothing leaks (the sanitizer build checks), and the next
// page of the same prototype is whole.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "internal.h"

namespace {

// A host that records what every record made from it sends, whatever its
// `host`: the messages of GlobalDataInit come before a host is set.
struct Sink {
  std::string page;
  std::vector<std::string> messages;
};
Sink sink;

// The host command "#FAIL n" makes the nth allocation from there fail.
int32_t FailCommand(GlobalData*, ZelString* line, uint32_t offset) {
  if (line->text && std::strncmp(line->text, "#FAIL", 5) == 0)
    ZelAllocFailAt(uint64_t(std::atoi(line->text + offset)));
  return 1;
}

const HostFunctions kSinkHost = {
    [](GlobalData*, const char* text) { sink.page += text; },
    [](GlobalData*, const char* text) { sink.messages.emplace_back(text); },
    FailCommand,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Runs one page from a record made from `parent`, as the server makes one
// from its prototype; returns the page text.
std::string RunPage(GlobalData* parent, const char* name) {
  sink = Sink{};
  GlobalDataPtr g(GlobalDataInit(parent));
  if (g) GeneratePage(g.get(), name);
  return sink.page;
}

std::string Messages() {
  std::string all;
  for (const std::string& m : sink.messages) all += m + "\n";
  return all;
}

// A results page: a table of three columns read from a file and sorted, a
// loop with conditions, definitions and function calls.
const char kResultsPage[] =
    "#NSUB OFF\n"
    "#DEFINE heading 'Results for ' + $q\n"
    "<h1>$heading(%h)</h1>\n"
    "#PREPINFOR(RESULT, results.txt, 3)\n"
    "#DEFINE n 0\n"
    "#DO(RESULT, 'RESULT.Fld3 D')\n"
    "#DEFINE n #Compute($n, +, 1)\n"
    "<li><a href=\"/doc?k=${RESULT.Fld2}(%u)\">${RESULT.Fld1}(%h)</a> #STRLEN($$RESULT.Fld1) "
    "#ToUpper($$RESULT.Fld1)</li>\n"
    "#IF(${RESULT.Fld3} > 50) <b>top</b>\n"
    "#DONE(RESULT)\n"
    "#PREPARE(words, $$q, ' ', TOKEN)\n"
    "#DO(words)\n"
    "#IFDEF(words) [$words] #LEFT($$words, 2)\n"
    "#DONE(words)\n"
    "<p>$n results, #GetIndex(RESULT) #MID($$q, 1, 3)</p>\n";

const char kResults[] =
    "Alpha & Omega;/docs/a b.html;40\n"
    "Beta;/docs/b.html;90\n"
    "Gamma <i>;/docs/c.html;65\n";

// A page over files: lines and a folder listing, file names split and
// merged, a counted loop, an include, a date and a settings value.
const char kFilesPage[] =
    "#PREPFILE(lines, notes.txt)\n"
    "#DO(lines)\n"
    "#FNSplit(${lines.LINE}, drive, $$dir, $$name, $$ext)\n"
    "[$name/$ext] #FNMerge(, $$dir, $$name, $$ext) #Translate($$name, abc, xyz) #UNIQ('a b a c', ' "
    "')\n"
    "#DONE(lines)\n"
    "#PREPDIR(d, docs/, F)\n"
    "#DO(d, 'd.NAME')\n"
    "${d.NAME}(%h) ${d.SIZE}\n"
    "#DONE(d)\n"
    "#DEFINE k 3\n"
    "#WHILE(k)\n"
    "#DEFINE k #DECR($k)\n"
    "#PARSE('x;y;z', ';', $$a, $$b, $$c) $a/$b/$c\n"
    "#DONE(k)\n"
    "#INCLUDE(part.hts)\n"
    "#TODATE(t, 100000)\n"
    "${t.year} #GetCfgValue($$cfg, main, key, none) #RTRIM($$q)\n"
    "#DUMP q\n";

// Runs the page once whole, then once for every allocation it makes with
// that allocation failing: each failure must be reported (the sanitizer
// build checks that nothing leaks), and afterwards the page is whole again.
void SweepAllocations(GlobalData* proto, const char* name) {
  const std::string whole = RunPage(proto, name);
  ASSERT_EQ(Messages(), "");
  uint64_t n = 1;
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ZelAllocFailAt(n);
    std::string page = RunPage(proto, name);
    if (ZelAllocFailPending()) break;  // the page made fewer than n allocations
    if (n == 1) continue;              // the record itself: there is nothing to report through
    std::string messages = Messages();
    EXPECT_NE(messages.find(ZEL_NO_MEM), std::string::npos) << messages << "page:\n" << page;
    EXPECT_EQ(messages.find("Catched Error"), std::string::npos) << messages;
  }
  ZelAllocFailAt(0);
  EXPECT_GT(n, 50u);  // the sweep went through a real page's allocations
  EXPECT_EQ(RunPage(proto, name), whole);
  EXPECT_EQ(Messages(), "");
}

}  // namespace

TEST(AllocationFailure, EveryFailureOfAResultsPageIsReportedAndTheNextPageIsWhole) {
  TestPage p;
  GlobalDataPtr proto(GlobalDataInit(p.g()));
  proto->hostFunctions = &kSinkHost;
  proto->filePrefix = ZelStrDup(p.dir().c_str());
  TabSymbAdd(proto.get(), "q", "red fox jumps", 0);
  p.WriteFile("results.hts", kResultsPage);
  p.WriteFile("results.txt", kResults);
  ASSERT_NE(RunPage(proto.get(), "results.hts").find("<b>top</b>"), std::string::npos);
  SweepAllocations(proto.get(), "results.hts");
}

TEST(AllocationFailure, EveryFailureOfAFilesPageIsReportedAndTheNextPageIsWhole) {
  TestPage p;
  GlobalDataPtr proto(GlobalDataInit(p.g()));
  proto->hostFunctions = &kSinkHost;
  proto->filePrefix = ZelStrDup(p.dir().c_str());
  TabSymbAdd(proto.get(), "q", "  spaced  ", 0);
  TabSymbAdd(proto.get(), "cfg", (p.dir() + "cfg.ini").c_str(), 0);
  p.WriteFile("files.hts", kFilesPage);
  p.WriteFile("notes.txt", "/srv/a/readme.txt\nc:\\docs\\b.tar.gz\n");
  p.WriteFile("part.hts", "#DEFINE fromPart yes\npart $fromPart");
  p.WriteFile("cfg.ini", "[main]\nkey=value\n");
  std::filesystem::create_directories(p.dir() + "docs");
  p.WriteFile("docs/one.txt", "1");
  p.WriteFile("docs/<two>.txt", "22");
  std::string page = RunPage(proto.get(), "files.hts");
  ASSERT_NE(page.find("part yes"), std::string::npos) << page;
  ASSERT_NE(page.find("value"), std::string::npos) << page;
  SweepAllocations(proto.get(), "files.hts");
}

// A record that lost its file prefix or its allowed folders would let a
// template reach any file: it must either be whole or not be made at all.
TEST(AllocationFailure, ARecordIsMadeWholeOrNotAtAll) {
  TestPage p;
  GlobalDataPtr proto(GlobalDataInit(p.g()));
  proto->hostFunctions = &kSinkHost;
  proto->filePrefix = ZelStrDup("/srv/pages/");
  proto->pageProlog = ZelStrDup("#NSUB OFF");
  proto->allowedDirs = static_cast<char**>(std::calloc(3, sizeof(char*)));
  proto->allowedDirs[0] = ZelStrDup("/srv/pages/a/");
  proto->allowedDirs[1] = ZelStrDup("/srv/pages/b/");
  TabSymbAdd(proto.get(), "Site", "main", 1);
  uint64_t n = 1;
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    sink = Sink{};
    ZelAllocFailAt(n);
    GlobalDataPtr g(GlobalDataInit(proto.get()));
    if (ZelAllocFailPending()) break;
    ZelAllocFailAt(0);
    if (n > 1) {
      EXPECT_NE(Messages().find(ZEL_NO_MEM), std::string::npos);
    }
    if (!g) continue;
    // Only a record without its tables is handed out; it runs nothing.
    EXPECT_TRUE(!g->symbTable || !g->tabRepeat || !g->tabTempl);
    EXPECT_STREQ(g->filePrefix, "/srv/pages/");
    ASSERT_NE(g->allowedDirs, nullptr);
    EXPECT_STREQ(g->allowedDirs[1], "/srv/pages/b/");
  }
  ZelAllocFailAt(0);
  EXPECT_GT(n, 8u);
}

// The line after "#FAIL n" meets the failure; "end" shows that the page
// went on. The "#FAIL" line is padded so that the loop's line buffer needs
// no room for the next line.
TEST(AllocationFailure, EachSiteReportsItsMessageAndThePageGoesOn) {
  struct Case {
    const char* line;
    int n;
    const char* page;
    const char* messages;
  };
  // A command reads short parameter lists and words into room of its own;
  // only longer ones are allocations.
  const std::string longIf = "#IF(" + std::string(600, 'a') + " == b) yes";
  const std::string longIfMessages =
      "ERROR GetParamTab: " ZEL_NO_MEM "\nCmdIf: ERROR " ZEL_BAD_CMD + longIf + "\n";
  const std::string longDefine = "#DEFINE " + std::string(70, 'y') + " abc";
  const std::string longDefineMessages =
      "ERROR GetSymb: " ZEL_NO_MEM "\nCmdDefine: ERROR " ZEL_BAD_CMD + longDefine + "\n";
  const Case cases[] = {
      // A value is spliced into the line from where it is kept: the line's
      // buffer growing for a long one is the first allocation.
      {"[$long]", 1, "\n", "TabSymbSubstLine: ERROR " ZEL_NO_MEM "\n"},
      {longIf.c_str(), 2, "", longIfMessages.c_str()},
      {longDefine.c_str(), 1, "", longDefineMessages.c_str()},
      {"[#STRLEN(abc)]", 2, "[#STRLEN(abc)]\n", "FceStrLen: ERROR " ZEL_NO_MEM "\n"},
      // "%h" alone is written into the line; inside a wider format it is a
      // text of its own.
      {"[#ToUpper($x)('<%h>')]", 3, "[<>]\n", "TranslateForHTML: ERROR " ZEL_NO_MEM "\n"},
      {"#PREPARE(t, $$x)", 3, "", "TabRepeatGetEmpty: ERROR " ZEL_NO_MEM "\n"},
      {"#PREPARE(t, $$x)", 5, "", "CmdPrepare: ERROR " ZEL_NO_MEM "\n"},
      {"#DO(rows)\nrow $rows\n#DONE(rows)", 2, "", "GeneratePageSubDone: ERROR " ZEL_NO_MEM "\n"},
      {"#INCLUDE(part.hts)", 2, "\n", "ERROR TabTemplAdd: " ZEL_NO_MEM "\n"},
  };
  TestPage p;
  GlobalDataPtr proto(GlobalDataInit(p.g()));
  proto->hostFunctions = &kSinkHost;
  TabSymbAdd(proto.get(), "x", "abc", 0);
  TabSymbAdd(proto.get(), "list", "a b", 0);
  TabSymbAdd(proto.get(), "long", std::string(200, 'y').c_str(), 0);
  p.WriteFile("part.hts", "part");
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string name = "fail" + std::to_string(++file) + ".hts";
    p.WriteFile(name, "#PREPARE(rows, $$list)\n#FAIL " + std::to_string(c.n) +
                          std::string(80, ' ') + "\n" + c.line + "\nend");
    EXPECT_EQ(RunPage(proto.get(), name.c_str()), std::string(c.page) + "end\n");
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_FALSE(ZelAllocFailPending());
    ZelAllocFailAt(0);
  }
}
