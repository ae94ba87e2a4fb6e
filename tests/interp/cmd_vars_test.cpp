// #DEFINE, #CONST, #UNDEF, #DUMP, #PREPARE, #SETINDEX and #NSUB.
#include <string>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "interp.h"

// Parts join without a blank between them, giving "x yz!". In "x y" no plus follows x, so y is
// dropped. A #DEFINE without a value leaves c undefined, and ${NAME} finds Name because case does
// not count.
TEST(CmdDefine, PartsJoinedByPlusAndTheRestIgnored) {
  TestPage p;
  EXPECT_EQ(
      p.Run("#DEFINE a 'x y' + z + '!'\n[$a]\n#DEFINE b x y\n[$b]\n#DEFINE c\n#IFDEF(c) defined\n"
            "#DEFINE Name v\n${NAME}"),
      "[x yz!]\n[x]\nv\n");
  // $$src hands over a reference that the command resolves to S. The plus joins text and does not
  // add numbers, hence S1.
  TabSymbAdd(p.g(), "src", "S", 0);
  EXPECT_EQ(p.Run("#DEFINE d $$src + 1\n$d"), "S1\n");
}

// A value of one part is stored from where it is, which may be the
// symbol's own value.
TEST(CmdDefine, ValueFromTheSymbolItselfOrAnotherIsWhole) {
  // In the fourth case the value shrinks from five characters to one and then grows to eight, with
  // the one stored character as its first part. In the last case an empty value counts as
  // undefined for #IFNDEF.
  const struct {
    const char* lines;
    const char* page;
  } cases[] = {
      {"#DEFINE a abc\n#DEFINE a $$a\n[$a]", "[abc]\n"},
      {"#DEFINE a abc\n#DEFINE a $$a + $$a\n[$a]", "[abcabc]\n"},
      {"#DEFINE a abc\n#DEFINE b $$a\n#DEFINE a x\n[$a $b]", "[x abc]\n"},
      {"#DEFINE a 'a b c'\n#DEFINE a a\n#DEFINE a $$a + 'bcdefgh'\n[$a]", "[abcdefgh]\n"},
      {"#DEFINE a x\n#DEFINE a ''\n#IFNDEF(a) [empty]", " [empty]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    TestPage p;
    EXPECT_EQ(p.Run(c.lines), c.page);
  }
}

// A line that only defines a quoted text is stored without being read
// again (a page's texts); every other form still reads its line, and the
// values are the same either way.
TEST(CmdDefine, QuotedTextsStoredAsTheirLinesStoreThem) {
  const struct {
    const char* lines;
    const char* page;
  } cases[] = {
      {"#DEFINE a 'x y'\t \n#DEFINE\tb  \"z\"\n[$a|$b]", "[x y|z]\n"},
      {"#CONST c 'one'\n#DEFINE c 'two'\n#UNDEF c\n[$c]", "[one]\n"},
      {"#DEFINE a 'x'\n#DEFINE a ''\n#IFNDEF(a) [empty]", " [empty]\n"},
      {"#DEFINE a 'x'\n#GOTO end\n#DEFINE a 'skipped'\n#LAB end\n[$a]", "[x]\n"},
      {"#DEFINE a 'x'\n#DEFINE b 'has $a'\n#DEFINE c 'p' + 'q'\n#DEFINE d 'it\"s'\n[$b|$c|$d]",
       "[has x|pq|it\"s]\n"},
      {"#DEFINE Name 'v'\n#define low 'w'\n  #DEFINE lead 'l'\n[${NAME}|$low|$lead]", "[v|w|l]\n"},
      {"#DEFINE a.b_1 'dotted'\n#DEFINE e 'x' trailing\n[$a.b_1|$e]", "[dotted|x]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    TestPage p;
    EXPECT_EQ(p.Run(c.lines), c.page);
    // From an included file, and with every line traced (read as written).
    TestPage q;
    q.WriteFile("defs.hts", c.lines);
    EXPECT_EQ(q.Run("#INCLUDE(defs.hts)"), c.page);
    q.g()->trace = 1;
    const std::string traced = q.Run("#INCLUDE(defs.hts)");
    EXPECT_NE(traced.find(c.page), std::string::npos) << traced;
  }
  // Traced from a line on, the definitions after it are traced too.
  TestPage p;
  EXPECT_EQ(p.Run("#DEFINE a 'x'\n#TRACE ON\n#DEFINE b 'y'\n[$a|$b]"),
            "<!-- ***CMD: #DEFINE b 'y' -->\n<!-- ***CMD: [$a|$b] -->\n[x|y]\n");
}

TEST(CmdDefine, ThirtyPartsAtMost) {
  TestPage p;
  // The line has 35 parts, 0 and then i % 10 for i from 1 to 34. The page shows the digits 0 to 9
  // three times, so the first thirty parts are stored and the last five are dropped.
  std::string line = "#DEFINE a 0";
  for (int i = 1; i < 35; ++i) line += " + " + std::to_string(i % 10);
  EXPECT_EQ(p.Run(line + "\n$a"), "012345678901234567890123456789\n");
}

TEST(CmdConst, ConstantIgnoresLaterWriters) {
  TestPage p;
  // Each of the three later commands targets c in its own way, and the value 1 survives them all
  // without any text on the page.
  EXPECT_EQ(p.Run("#CONST c 1\n#DEFINE c 2\n#UNDEF c\n#PREPARE(c, other)\n$c"), "1\n");
}

TEST(CmdUndef, ClearedSymbolIsUndefined) {
  TestPage p;
  EXPECT_EQ(p.Run("#DEFINE u 1\n#UNDEF u\n#IFDEF(u) still\n[$u]"), "[]\n");
}

TEST(CmdDump, OneSymbolAndAllSymbols) {
  TestPage p;
  // An unknown name still gives a whole table: one row with the name as typed and a blank cell.
  EXPECT_EQ(p.Run("#DUMP nosuch"),
            "<TABLE border=1>\n<TR><TD>nosuch</TD><TD>&nbsp</TD></TR>\n</TABLE>\n");
  GlobalData* g = p.g();
  // Walk order of the table: one symbol with a value, one cleared.
  TabSymbAdd(g, "v", "a<b#", 0);
  // A null value keeps the name in the table without a text, so the dump still has a row for it.
  TabSymbAdd(g, "gone", nullptr, 0);
  std::string all = p.Run("#DUMP all");
  // Names are stored in upper case. The second cell shows the value with < and # escaped, the
  // third shows it raw with a blank entity behind it.
  std::string rowV = "<TR><TD>V</TD><TD>a&lt;b&#35;</TD><TD>a<b#&nbsp;</TD></TR>\n";
  std::string rowGone = "<TR><TD>GONE</TD><TD>&nbsp</TD><TD>&nbsp&nbsp;</TD></TR>\n";
  // V hashes to a lower bucket than GONE in the 5000-bucket table.
  ASSERT_LT(ZelHashCrc16("V") % 5000, ZelHashCrc16("GONE") % 5000);
  EXPECT_EQ(all, "<TABLE border=1>\n" + rowV + rowGone + "</TABLE>\n");
}

TEST(CmdPrepare, ModesSeparatorsAndColumns) {
  TestPage p;
  TabSymbAdd(p.g(), "text", "a, b  c", 0);
  // By default a comma and a run of blanks each count as one break, so "a, b  c" gives three rows
  // and no empty one. $w already holds the first row before the loop starts.
  EXPECT_EQ(p.Run("#PREPARE(w, text)\n$w $w.type\n#DO(w)\n[$w]\n#DONE(w)"),
            "a SEPARATOR\n[a]\n[b]\n[c]\n");
  // A missing source replaces the old rows of w with none: the loop body does not run and $w is
  // empty.
  EXPECT_EQ(p.Run("#PREPARE(w, nosuch)\n#DO(w)\nrow\n#DONE(w)\n[$w]"), "[]\n");
  TabSymbAdd(p.g(), "tabs", "a\tb,c", 0);
  // The template holds a backslash and a t, which the command reads as a tab. Only the given
  // separator splits, so "b,c" stays whole.
  EXPECT_EQ(p.Run("#PREPARE(w, tabs, '\\t', C)\n#DO(w)\n[$w]\n#DONE(w)"), "[a]\n[b,c]\n");
  EXPECT_EQ(p.Run("#PREPARE(w, $$tabs, ',', C)\n#DO(w)\n[$w]\n#DONE(w)"), "[a\tb]\n[c]\n");
  // One parameter is too few: the page stays empty and the message quotes the call as written.
  EXPECT_EQ(p.Run("#PREPARE(w)"), "");
  EXPECT_EQ(p.Messages(), "CmdPrepare: ERROR Chybn\xFD p\xF8\xEDkaz: #PREPARE(w)\n");
}

TEST(CmdPrepare, HighlightModeMarksTheLastHit) {
  TestPage p;
  // Each blank becomes a SEPARATOR row, and an empty TEXT row appears where a marker meets a blank
  // or the end of the text. Of the two HLTEXT rows, b and d, just d has last set to Yes.
  TabSymbAdd(p.g(), "doc", "a {hl_on}b{hl_of} c {hl_on}d{hl_of}", 0);
  // The text comes from a symbol: the markers are not substituted there.
  EXPECT_EQ(
      p.Run(
          "#NSUB OFF\n#PREPARE(h, doc, ' ', HIGHLIGHT)\n#DO(h)\n$h|${h.type}|${h.last}\n#DONE(h)"),
      "a|TEXT|\n |SEPARATOR|\n|TEXT|\nb|HLTEXT|\n|TEXT|\n |SEPARATOR|\nc|TEXT|\n "
      "|SEPARATOR|\n|TEXT|\n"
      "d|HLTEXT|Yes\n|TEXT|\n");
}

TEST(CmdSetindex, ChoosesTheFirstRowWithinBounds) {
  struct Case {
    const char* index;
    const char* page;
  };
  // The table has rows 0 to 2. Index 2 starts at c. Index 3, equal to the row count, is accepted
  // and leaves nothing to loop over. 4 and -1 are out of bounds and ignored, so the loop starts at
  // row 0.
  for (const Case& c :
       {Case{"2", "c\n"}, Case{"3", ""}, Case{"4", "a\nb\nc\n"}, Case{"-1", "a\nb\nc\n"}}) {
    SCOPED_TRACE(c.index);
    TestPage p;
    TabSymbAdd(p.g(), "list", "a b c", 0);
    EXPECT_EQ(
        p.Run(std::string("#PREPARE(w, list)\n#SETINDEX w ") + c.index + "\n#DO(w)\n$w\n#DONE(w)"),
        c.page);
  }
  TestPage p;
  EXPECT_EQ(p.Run("#SETINDEX nosuch 1\nok"), "ok\n");
}

TEST(CmdNSub, OnlyOnKeepsNestedSubstitution) {
  TestPage p;
  TabSymbAdd(p.g(), "a", "$b", 0);
  TabSymbAdd(p.g(), "b", "2", 0);
  // The value of a is itself "$b", so the page shows whether a second round of substitution took
  // place. It is on at the start, and a bare #NSUB turns it off just as "off" does.
  EXPECT_EQ(p.Run("$a\n#NSUB\n$a\n#NSUB on\n$a\n#NSUB off\n$a"), "2\n$b\n2\n$b\n");
}

TEST(QueryToSymbols, DecodingAndRepeatedNames) {
  struct Case {
    const char* query;
    const char* name;
    const char* value;
  };
  // Values are decoded but names are not, so n%41me keeps its escape. Repeated names join with a
  // blank, except that an empty first value adds none. Broken escapes stay as written, and empty
  // pieces or a piece without "=" do not disturb the pairs after them.
  for (const Case& c :
       {Case{"q=a+b%21", "q", "a b!"}, Case{"a=1&a=2", "a", "1 2"}, Case{"a=&a=2", "a", "2"},
        Case{"&&x=1&&", "x", "1"}, Case{"p=%zz%4", "p", "%zz%4"}, Case{"noequals&k=v", "k", "v"},
        Case{"n%41me=v", "n%41me", "v"}}) {
    SCOPED_TRACE(c.query);
    TestPage p;
    QueryToSymbols(p.g(), c.query);
    // The fallback text tells a symbol that was not created from one with an empty value.
    EXPECT_STREQ(TabSymbGet(p.g(), c.name, "<undefined>"), c.value);
  }
}
