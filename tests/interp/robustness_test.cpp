// Templates made of random fragments of the language, run under the
// sanitizers: every one must end, without a fault, a leak or a read past
// the end of a line.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "interp.h"

namespace {

// clang-format off
const std::vector<std::string> kFragments = {
    "#IF(", "#IFDEF(", "#IFNDEF(", "#DO(", "#DONE", "#WHILE(", "#DO(t, 't D')", "#DONE(t)", "#GOTO x", "#LAB x",
    "#INCLUDE(main.hts)", "#INCLUDE(other.hts)", "#INCLUDE(", "#DEFINE a ", "#CONST k 1", "#UNDEF a", "#DUMP ALL",
    "#PREPARE(t, a, ' ', H)", "#PREPARE(t, $$a, ',', C)", "#SETINDEX t 1", "#NSUB", "#NSUB ON", "#BREAK", "#REM",
    "$", "$$", "${", "}", "$a", "${a}", "#", "##", "{", "{{", "{hl_on}", "{hl_of}", "(", ")", "'", "\"", "`", ",",
    ";", " ", "\t", "\\", "%h", "%u", "%gh", "%s", "(%s)", "('%h')", "==", "<", ">=", "!=", "1", "-", ".", "a", "t",
    "\x01", "\xFF", "\xE9", "\r",
};
// clang-format on

std::string RandomTemplate(std::mt19937& rng) {
  // Both ends of the range are inclusive, hence the minus one.
  std::uniform_int_distribution<size_t> pick(0, kFragments.size() - 1);
  std::uniform_int_distribution<int> lines(1, 12), pieces(0, 8);
  std::string text;
  for (int l = lines(rng); l > 0; --l) {
    // Pieces are joined without a separator, so "$" followed by "a" forms a reference that neither
    // piece holds. A line with no pieces is an empty line.
    for (int p = pieces(rng); p > 0; --p) text += kFragments[pick(rng)];
    text += '\n';
  }
  return text;
}

}  // namespace

TEST(Robustness, RandomTemplatesEndWithoutFaults) {
  // The fixed seed gives the same templates on each run, so a failure can be repeated.
  std::mt19937 rng(20261222);
  for (int i = 0; i < 800; ++i) {
    std::string main = RandomTemplate(rng);
    std::string other = RandomTemplate(rng);
    SCOPED_TRACE(main);
    TestPage p;
    // Random jumps, loops and includes of main.hts may never finish by themselves; this bound
    // makes such a page end.
    p.g()->maxRuns = 5000;
    // The value refers to its own symbol and holds highlight marks and a function form, so
    // expanding "$a" brings more syntax into the line.
    TabSymbAdd(p.g(), "a", "x $a {hl_on}y{hl_of} #STRLEN(a)", 0);
    p.WriteFile("other.hts", other);
    p.Run(main);
    for (const std::string& m : p.host().messages)
      EXPECT_EQ(m.find("Catched Error"), std::string::npos) << m;
  }
}

TEST(Robustness, RandomTemplatesWithAFailedAllocationReportItAndEndWithoutFaults) {
  std::mt19937 rng(20261223);
  // A page may need fewer allocations than the number drawn. The failure then never happens and
  // stays pending.
  std::uniform_int_distribution<uint64_t> nth(1, 150);
  for (int i = 0; i < 300; ++i) {
    std::string main = RandomTemplate(rng);
    std::string other = RandomTemplate(rng);
    uint64_t n = nth(rng);
    SCOPED_TRACE("allocation " + std::to_string(n) + " of\n" + main);
    TestPage p;
    p.g()->maxRuns = 5000;
    TabSymbAdd(p.g(), "a", "x $a {hl_on}y{hl_of} #STRLEN(a)", 0);
    p.WriteFile("other.hts", other);
    // Armed after the set-up, so the count starts with the allocations of the run itself.
    ZelAllocFailAt(n);
    p.Run(main);
    // Has to be read before the next call disarms the failure.
    bool failed = !ZelAllocFailPending();
    ZelAllocFailAt(0);
    for (const std::string& m : p.host().messages)
      EXPECT_EQ(m.find("Catched Error"), std::string::npos) << m;
    if (failed) {
      EXPECT_NE(p.Messages().find("Chyba pri alokaci pameti"), std::string::npos) << p.Messages();
    }
  }
}

// Each copy of the page includes two more, so level d would hold 2^d copies: level 13 alone has
// 8192, above the bound of 5000.
TEST(Robustness, DoublingSelfIncludesStopAtTheRunBound) {
  TestPage p;
  p.g()->maxRuns = 5000;
  p.Run("#INCLUDE(main.hts)\n#INCLUDE(main.hts)");
  EXPECT_NE(p.Messages().find("runs of lines in one page"), std::string::npos);
}

TEST(Robustness, VeryLongLinesAndUnterminatedForms) {
  TestPage p;
  std::string huge(300000, 'x');
  // A lone "$", an open quote, an open "${" and an open format each reach the end of their line,
  // most of them with a huge text in between.
  std::string page = p.Run(huge + "$\n#IF('" + huge + "\n#DEFINE v '" + huge + "\n${v\n$v(%h");
  // Just the plain text is compared: it must come out whole, whatever the broken lines after it
  // produce.
  EXPECT_EQ(page.substr(0, huge.size()), huge);
}
