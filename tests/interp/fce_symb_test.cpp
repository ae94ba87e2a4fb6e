// PARSE and GetIndex.
#include <string>

#include <gtest/gtest.h>

#include "fake_host.h"

namespace {

std::string Line(TestPage& p, const std::string& line) { return p.Run(line); }

}  // namespace

TEST(FceSymb, ParseSpreadsTextAndClearsTheRest) {
  // Each symbol takes one piece and the last takes the rest uncut, so "a;b;c" into x and y gives a
  // and "b;c". The result counts the filled pieces, where a separator at the very end opens no new
  // one. An undefined source clears the targets but gives no count, while a call with too few
  // parameters leaves them alone.
  struct Case {
    const char* call;
    const char* result;  // the count, then x, y and z
  } cases[] = {
      {"#PARSE('a;b;c', ';', x, y)", "2\n|a|b;c|"},
      {"#PARSE(a, ';', x, y)", "1\n|a||"},
      {"#PARSE('a;;b', ';', x, y, z)", "3\n|a||b"},
      {"#PARSE('a;', ';', x, y)", "1\n|a||"},
      {"#PARSE('', ';', x, y)", "0\n|||"},
      {"#PARSE('a\tb', '\\t', x, y)", "2\n|a|b|"},
      {"#PARSE('a;b', ';', $$x, $$y)", "2\n|a|b|"},
      {"#PARSE('a;b', ';')", "\n|old|old|"},
      {"#PARSE($$undefined, ';', x, y)", "\n|||"},
      // Tables end behind their last parameter: shorter calls read no further.
      {"#PARSE('a;b')", "\n|old|old|"},
      {"#PARSE()", "\n|old|old|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    TestPage p;
    // Starting from "old" lets the page tell a cleared symbol from one that was not touched.
    TabSymbAdd(p.g(), "x", "old", 0);
    TabSymbAdd(p.g(), "y", "old", 0);
    EXPECT_EQ(Line(p, std::string(c.call) + "\n|$x|$y|$z"), std::string(c.result) + "\n");
  }
}

TEST(FceSymb, ParseOfItsOwnTargetKeepsTheText) {
  TestPage p;
  TabSymbAdd(p.g(), "x", "one two", 0);
  // x is both source and first target. If storing "one" destroyed the text still being read, y
  // would lose "two".
  EXPECT_EQ(Line(p, "#PARSE($$x, ' ', x, y)\n$x|$y"), "2\none|two\n");
}

TEST(FceSymb, GetIndexIsTheCurrentRow) {
  TestPage p;
  TabSymbAdd(p.g(), "list", "a b c", 0);
  // Table names match in any case, so T finds t. An unknown or missing name gives 0, the same as
  // the first row.
  EXPECT_EQ(Line(p, "#PREPARE(t, list)\n#SETINDEX t 2\n#GetIndex(T) #GetIndex(none) #GetIndex()"),
            "2 0 0\n");
}
