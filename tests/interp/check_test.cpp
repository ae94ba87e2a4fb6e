// The template check: which lines put a value into a command textually.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "internal.h"
#include "interp.h"

namespace {

// The findings of a one-line template that turns nested substitution off
// first, as "line: message" texts.
std::vector<std::string> Findings(const std::string& text) {
  std::vector<std::string> out;
  for (const CheckFinding& f : CheckTemplateText(text))
    out.push_back(std::to_string(f.line) + ": " + f.message);
  return out;
}

std::vector<std::string> LineFindings(const std::string& line) {
  return Findings("#NSUB OFF\n" + line);
}

}  // namespace

TEST(TemplateCheck, ValuesInsideCommandsAreReportedAndByNameIsNot) {
  struct Case {
    const char* line;
    int findings;
  } cases[] = {
      // A value inside a command's parameters, or anywhere after a command
      // word, can end the parameters and add a command of its own.
      {"#IF($n < 1) #DEFINE n 10", 1},
      {"#IF('$a' == '$b') yes", 2},
      {"#opencoll($Name, $Path)", 2},
      {"#DEFINE x $Query", 1},
      {"#GOTO $where", 1},
      {"#IFDEF(x) #IF($y > 0) #GOTO end", 1},
      {"#getprogress(${Name}, 1)", 1},
      // A value in a function's parameters, in page text or in a command.
      {"<p>#Compute($n, +, 1)</p>", 1},
      {"#DEFINE Pages #Compute(#Compute($a, +, 1), /, $b)", 2},
      // A value that begins a line or a condition's rest may begin with "#".
      {"$x", 1},
      {"#IFDEF(x) $y", 1},
      // A function result that can hold outside text, inside a command.
      {"#IF(#LEFT($$q, 3) == abc) yes", 1},
      // Passed by name, URL-encoded, numeric results, page text: all data.
      {"#IF($$n < 1) #DEFINE n 10", 0},
      {"#opencoll($$Name, $$Path)", 0},
      {"#external(m.so, F, VDKCOLLECTION[$$Name], $$Folder, $Other(%u))", 0},
      {"#IF(#FINDSTR($$a, $$b) != N) #DEFINE c checked", 0},
      {"#DEFINE x #LEFT($$q, 3)", 0},
      {"#DEFINE a ' ' + $$b + ' '", 0},
      {"#IFDEF(x) <p>$y(%h) and $z</p>", 0},
      {"<a href=\"/s?q=$q(%u)\">$title(%h)</a> {hl_on}", 0},
      {"#REM $anything #LEFT($x, 1)", 0},
      // Escapes are text.
      {"#IF($$x == 1) costs $$5 ##1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(LineFindings(c.line).size(), size_t(c.findings))
        << ::testing::PrintToString(LineFindings(c.line));
  }
}

TEST(TemplateCheck, FindingNamesTheLineTheSymbolAndTheCommand) {
  EXPECT_EQ(
      LineFindings("#IF($ResultCount < 1) #DEFINE ResultCount 10"),
      std::vector<std::string>{
          "2: $ResultCount is substituted into the command #IF; pass it by name: $$ResultCount"});
  EXPECT_EQ(LineFindings("<b>#Compute($n, +, 1)</b>"),
            std::vector<std::string>{
                "2: $n is substituted into the parameters of #Compute; pass it by name: $$n"});
}

TEST(TemplateCheck, NestedSubstitutionMustBeOffBeforeTheFirstValue) {
  // Nested substitution on: a value such as "#GetServerVariable(HOME)" would run.
  EXPECT_EQ(Findings("<p>$q(%h)</p>").size(), 1u);
  EXPECT_TRUE(Findings("#NSUB OFF\n<p>$q(%h)</p>").empty());
  EXPECT_EQ(Findings("#NSUB OFF\n#NSUB ON\n<p>$q(%h)</p>").size(), 1u);
  // A template without values needs no #NSUB.
  EXPECT_TRUE(Findings("<p>plain</p>\n#INCLUDE(nav.hts)").empty());
}

TEST(TemplateCheck, LineNumbersCountJoinedAndCrLfLines) {
  const auto findings = CheckTemplateText("#NSUB OFF\r\n#DEFINE a 1 \\\n + 2\r\n#IF($a) x\n");
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].line, 4);
}

namespace {

// The lines of every file in the folders (and their subfolders), as the
// template table reads them: cut at a zero byte, CR LF as LF.
std::vector<std::string> LinesOfFolders(std::initializer_list<const char*> folders) {
  std::vector<std::string> lines;
  for (const char* folder : folders)
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line.substr(0, line.find('\0')));
      }
    }
  return lines;
}

// What substitution makes of the text in record g.
std::string Substitute(GlobalData* g, const std::string& text) {
  ZelString line{};
  ZelStringSet(&line, text.c_str());
  TabSymbSubstLine(g, &line);
  std::string out = line.text ? std::string(line.text, line.length) : std::string();
  ZelStringFree(&line);
  return out;
}

std::string Substituted(GlobalData* g, const std::string& text) {
  RandSeed(1);
  return Substitute(g, text);
}

// Whether a reference of the line holds another one (a function's list with
// a reference in it). Substitution replaces the inner one first and reads
// the outer one's list from the line as it is then, which the check, not
// knowing values, cannot: it reads the list as written.
bool HasNestedReference(const std::vector<CheckRef>& refs) {
  for (const CheckRef& outer : refs)
    for (const CheckRef& inner : refs)
      if (!outer.escape && !inner.escape && outer.start < inner.start && inner.start < outer.end)
        return true;
  return false;
}

// The line rebuilt from the check's reading of it: each reference replaced
// by what substitution makes of that reference alone, one of each escape
// pair dropped (also inside a reference), the text between as it is. It
// equals the substituted line only when the check finds every reference
// and escape that substitution finds and ends each where substitution does.
std::string RebuiltFromCheck(GlobalData* g, const std::string& line,
                             const std::vector<CheckRef>& refs) {
  std::vector<CheckRef> outer;  // right to left
  for (const CheckRef& r : refs) {
    while (!outer.empty() && outer.back().start < r.end) outer.pop_back();
    outer.push_back(r);
  }
  RandSeed(1);
  std::string out;
  size_t cursor = line.size();
  std::vector<std::string> pieces;  // right to left, in the order substitution meets them
  for (const CheckRef& r : outer) {
    pieces.push_back(line.substr(r.end, cursor - r.end));
    if (r.escape) {
      pieces.push_back(line.substr(r.start, 1));
    } else {
      pieces.push_back(Substitute(g, line.substr(r.start, r.end - r.start)));
    }
    cursor = r.start;
  }
  pieces.push_back(line.substr(0, cursor));
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) out += *it;
  return out;
}

}  // namespace

// The check reads a line through substitution's own scanners; over every
// fuzz input of the page loop and every shipped template, the references it
// sees are those that substitution replaces, with the same extents.
TEST(TemplateCheck, ReferencesAreThoseSubstitutionReplacesInFuzzInputsAndShippedTemplates) {
  TestPage whole, parts;
  for (TestPage* page : {&whole, &parts}) {
    page->g()->noNestedSubst = 1;
    page->g()->maxSubst = 1 << 20;
  }
  size_t compared = 0;
  for (const std::string& line : LinesOfFolders({PAGE_FUZZ_INPUTS, SHIPPED_TEMPLATES})) {
    if (line.size() > 4096) continue;
    const std::vector<CheckRef> refs = CheckLineReferences(line);
    if (HasNestedReference(refs)) continue;
    SCOPED_TRACE(line);
    // Every symbol the line names has a value that is no name character:
    // an empty one would let the name of a reference on its left run on
    // into what follows, which the check, reading the line as written,
    // cannot know.
    for (const CheckRef& r : refs) {
      if (r.escape || line[r.start] == '#') continue;
      const RefScan scan = ScanRef(line.c_str(), uint32_t(line.size()), uint32_t(r.start));
      const std::string name(scan.name, scan.nameLength);
      for (TestPage* page : {&whole, &parts}) TabSymbAdd(page->g(), name.c_str(), "\x01", 0);
    }
    const std::string substituted = Substituted(whole.g(), line);
    EXPECT_EQ(RebuiltFromCheck(parts.g(), line, refs), substituted);
    ++compared;
  }
  EXPECT_GT(compared, 1000u);
}
