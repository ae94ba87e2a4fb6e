// The template check: which lines put a value into a command textually.
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
