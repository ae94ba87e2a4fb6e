// Substitution of references and formats, and the parameter readers.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "interp.h"

namespace {

// Substitution works in place on a ZelString, so the result is copied out before the string is
// freed.
std::string Subst(TestPage& p, const std::string& line) {
  ZelString s{};
  ZelStringSet(&s, line.c_str());
  TabSymbSubstLine(p.g(), &s);
  std::string out = s.text;
  ZelStringFree(&s);
  return out;
}

// Copies the values out before the table is freed. The loop ends at the first item without a
// value, and a null table gives an empty vector just as "()" does.
std::vector<std::string> Params(TestPage& p, const char* line, int max, int flags,
                                uint32_t* offset = nullptr) {
  ParamItem* table = GetParamTab(p.g(), line, offset, max, flags);
  std::vector<std::string> out;
  for (int i = 0; table && table[i].value; ++i) out.emplace_back(table[i].value);
  std::free(table);
  return out;
}

}  // namespace

TEST(TabSymbSubstLine, ReferencesEscapesAndFormats) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // Substitution runs from the right: in "$row$i" the $i becomes 3 first, and the new name $row3
  // then gives "third". A dot belongs to the name, so "$name." asks for an undefined symbol. An
  // undefined symbol takes its format with it, and a format without a directive, such as "(50%)",
  // is put out as it stands.
  const std::vector<Case> cases = {
      {"Hello $name!", "Hello World!"},
      {"Hello ${name}!", "Hello World!"},
      {"$$name", "$name"},
      {"##", "#"},
      {"{{x", "{x"},
      {"a$undefined b", "a b"},
      {"5$", "5"},
      {"#xyz stays", "#xyz stays"},
      {"a { b", "a { b"},
      {"$name.", ""},
      {"$v(%h)", "&lt;b&gt;"},
      {"$v('[%s]')", "[<b>]"},
      {"$v(%u)", "%3Cb%3E"},
      {"\"$q(%j)\"",
       "\"say \\\"hi\\\" \\\\ \\n\\u0001\\u0024\\u0023\\u007b\\u003cb\\u003e \xc5\xbe\""},
      {"$v(`%gh`)", "&lt;b&gt;"},
      {"$x(<i>%s</i>, %s)", "<i>1</i>, 1"},
      {"$n(items)", "items"},
      {"$v(50%)", "50%"},
      {"$undefined(%s) gone", " gone"},
      {"$u$$w", "1"},
      {"$row$i", "third"},
      {"{hl_on}x{hl_of}", "<b>x</b>"},
      {"${unterminated", ""},
      {"$v(%h", "&lt;b&gt;"},
      {"$v('%s", "<b>"},
  };
  TestPage p;
  TabSymbAdd(p.g(), "name", "World", 0);
  TabSymbAdd(p.g(), "v", "<b>", 0);
  // Holds the characters %j has to escape, among them $, # and {, which would otherwise start a
  // substitution, and two UTF-8 bytes that pass unchanged.
  TabSymbAdd(p.g(), "q", "say \"hi\" \\ \n\x01$#{<b> \xc5\xbe", 0);
  TabSymbAdd(p.g(), "x", "1", 0);
  TabSymbAdd(p.g(), "n", "5", 0);
  TabSymbAdd(p.g(), "w", "1", 0);
  TabSymbAdd(p.g(), "i", "3", 0);
  TabSymbAdd(p.g(), "row3", "third", 0);
  TabSymbAdd(p.g(), "HighlightOn", "<b>", 0);
  TabSymbAdd(p.g(), "HighlightOff", "</b>", 0);
  for (const Case& c : cases) EXPECT_EQ(Subst(p, c.line), c.expected) << c.line;
}

TEST(TabSymbSubstLine, NestedSubstitutionFollowsNSub) {
  TestPage p;
  TabSymbAdd(p.g(), "a", "$b", 0);
  TabSymbAdd(p.g(), "b", "2", 0);
  EXPECT_EQ(Subst(p, "$a"), "2");
  p.g()->noNestedSubst = 1;
  EXPECT_EQ(Subst(p, "$a"), "$b");
}

TEST(TabSymbSubstLine, BudgetLimitsPassesAndSelfReferenceEnds) {
  TestPage p;
  TabSymbAdd(p.g(), "a", "A", 0);
  TabSymbAdd(p.g(), "b", "B", 0);
  p.g()->maxSubst = 1;
  // The one pass allowed goes to the rightmost reference, so $b is replaced and $a stays.
  EXPECT_EQ(Subst(p, "$a $b"), "$a B");
  p.g()->maxSubst = 100;
  TabSymbAdd(p.g(), "loop", "x$loop", 0);
  // Every pass puts one x in front of a new $loop, so 100 passes leave 100 x and the last
  // reference unreplaced.
  EXPECT_EQ(Subst(p, "$loop"), std::string(100, 'x') + "$loop");
}

TEST(TabSymbSubstLine, BinaryBytesAndLongLinesPassThrough) {
  TestPage p;
  std::string binary;
  for (int c = 1; c < 256; ++c)
    if (c != '$' && c != '#' && c != '{') binary += char(c);
  EXPECT_EQ(Subst(p, binary), binary);
  std::string longLine(200000, 'a');
  EXPECT_EQ(Subst(p, longLine + "$missing"), longLine);
}

TEST(GetParamTab, SeparatorsQuotesAndEnds) {
  struct Case {
    const char* line;
    int flags;
    std::vector<std::string> values;
  };
  // Flag 1 keeps the quotes. A separator at the end of the line still opens an empty parameter,
  // while "()" has none. Symbols are looked up outside quotes only, and an undefined one ends the
  // list as Params sees it, so b is lost too.
  const std::vector<Case> cases = {
      {"#F(a,,b)", 0, {"a", "", "b"}},
      {"#F( 'x y' , z)", 0, {"x y", "z"}},
      {"#F( 'x y' , z)", 1, {"'x y'", "z"}},
      {"#F(a , b)", 0, {"a", "b"}},
      {"#F(a;b c\td)", 0, {"a", "b", "c", "d"}},
      {"#F(a,", 0, {"a", ""}},
      {"#F(a ", 0, {"a", ""}},
      {"#F(", 0, {""}},
      {"#F()", 0, {}},
      {"#F(a", 0, {"a"}},
      {"#F('open", 0, {"open"}},
      {"#F('open", 1, {"'open"}},
      {"#F(\"it's\")", 0, {"it's"}},
      {"#F(a,$sym,b)", 0, {"a", "value", "b"}},
      {"#F(a,$none,b)", 0, {"a"}},
      {"#F(a,'$sym')", 0, {"a", "$sym"}},
  };
  TestPage p;
  TabSymbAdd(p.g(), "sym", "value", 0);
  for (const Case& c : cases) EXPECT_EQ(Params(p, c.line, 30, c.flags), c.values) << c.line;
}

TEST(GetParamTab, OffsetAndMaxCount) {
  TestPage p;
  uint32_t offset = 0;
  EXPECT_EQ(Params(p, "#F(a, b, c) rest", 2, 0, &offset), (std::vector<std::string>{"a", "b"}));
  // The maximum of 2 limits the values, not the reading: the offset still moves past c and the
  // bracket.
  EXPECT_EQ(offset, 11u);  // behind ")"
  offset = 3;
  EXPECT_TRUE(Params(p, "no list", 1, 0, &offset).empty());
  EXPECT_EQ(offset, 3u);
  ParamItem* table = GetParamTab(p.g(), "#F($sym)", nullptr, 1, 0);
  ASSERT_NE(table, nullptr);
  // The source keeps the text as written, although no symbol sym is defined here. It is read
  // before the table is freed.
  EXPECT_STREQ(table[0].source, "$sym");
  std::free(table);
}

TEST(GetSymb, WordsQuotesAndTheEmptyWordAtTheEnd) {
  TestPage p;
  TabSymbAdd(p.g(), "s", "val", 0);
  const char* line = "#GOTO  end";
  // Position 5 is just behind "#GOTO"; the two blanks after it are skipped. At the end of the line
  // GetSymb returns an empty word that is still to be freed, not null.
  uint32_t pos = 5;
  std::vector<std::string> words;
  for (int i = 0; i < 2; ++i) {
    char* w = GetSymb(p.g(), line, &pos);
    words.emplace_back(w);
    std::free(w);
  }
  EXPECT_EQ(words, (std::vector<std::string>{"end", ""}));
  const char* other = "'a b' $s $none,x)";
  pos = 0;
  words.clear();
  for (int i = 0; i < 4; ++i) {
    char* w = GetSymb(p.g(), other, &pos);
    words.emplace_back(w);
    std::free(w);
  }
  // Unlike GetParamTab, GetSymb leaves an undefined reference as its own text.
  EXPECT_EQ(words, (std::vector<std::string>{"a b", "val", "$none", "x"}));
}
