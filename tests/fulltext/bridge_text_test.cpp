// The bridge's text rules as pure functions, and the walking order of its
// tables (which templates see).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_text.h"
#include "engine_table.h"
#include "interp.h"

namespace {

// Table-driven checks of the bridge's text helpers: each case is one call whose whole result is
// compared, and the trace names the input that failed. No server or collection is needed. The
// argument tests follow a command line in two steps: ParseCommandArgs splits it, then
// ResolveByName fills in symbol values. The table test at the end fixes the walking order, which
// depends on a key's bucket and on when it was inserted.
TEST(ResolvePathTest, ClimbsDropsAndJoins) {
  struct Case {
    const char* base;
    const char* path;
    const char* expected;
  } cases[] = {
      {"C:\\prog", "./data", "C:\\prog/data"},
      {"C:\\prog", "../x", "C:\\x"},
      {"/home/u/bin", "../x", "/home/u/x"},
      {"/home/u/bin", "../../x", "/home/x"},
      {"/home/u/bin", "./x", "/home/u/bin/x"},
      {"/home/u/bin", "././x", "/home/u/bin/./x"},  // one dot goes, its separator stays
      {"/home/u/bin", "x", "/home/u/bin/x"},        // joined with a separator
      {"/home/u/bin", "", "/home/u/bin"},           // an empty path is the folder itself
      {"/home/u/bin", "/abs/y", "/abs/y"},
      {"/home/u/bin", "\\abs", "\\abs"},
      {"/home/u/bin", "d:/x", "d:/x"},
      {"/bin", "../../../x", "/x"},  // never climbs above the first character
      {"", "x", ""},                 // nothing to resolve against
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.path);
    EXPECT_EQ(ResolvePath(c.base, c.path), c.expected);
  }
}

// The length of a letter run picks the symbol: M gives m0, MM gives mm, MMM gives mon and MMMM
// gives month. A run of g yields nothing but the blank after it stays, so "gg yyyy" begins with a
// blank.
TEST(DateTemplateTest, RunsOfDayMonthYear) {
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"M/d/yyyy", "${m0}/${d0}/${yyyy}"},
      {"dd.MM.yyyy", "${dd}.${mm}.${yyyy}"},
      {"yy/M/d", "${yy}/${m0}/${d0}"},
      {"ddd dddd MMM MMMM y yyy", "${dy} ${day} ${mon} ${month} ${yy} ${yyyy}"},
      {"gg yyyy", " ${yyyy}"},
      {"'d'", "'${d0}'"},  // quotes are no escape
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(DateTemplateFromShortFormat(c.format), c.expected);
  }
}

// The result is input for DateTemplateFromShortFormat: "%m/%d/%y" becomes "MM/dd/yy", which that
// function turns into "${mm}/${dd}/${yy}". The "-" flag drops the padding, so "%-m" is a single M,
// and the E modifier in "%Ey" is skipped.
TEST(DateTemplateTest, LocaleFormatsBecomeShortFormats) {
  struct Case {
    const char* strftime;
    const char* expected;
  } cases[] = {
      {"%m/%d/%y", "MM/dd/yy"},    // C and POSIX
      {"%d.%m.%Y", "dd.MM.yyyy"},  // de_DE, cs_CZ
      {"%Y-%m-%d", "yyyy-MM-dd"}, {"%e/%-m/%Y", "d/M/yyyy"},
      {"%D", "MM/dd/yy"},         {"%d %b %Ey", "dd MMM yy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strftime);
    EXPECT_EQ(ShortFormatFromStrftime(c.strftime), c.expected);
  }
  // The value depends on the machine's locale, so only its presence can be checked.
  EXPECT_FALSE(LocaleDateTemplate().empty());
}

// The echo runs from the opening parenthesis to the end of the first argument, with escapes
// decoded and a closing quote left out. An unclosed quote makes the list unreadable: there are no
// arguments, and the echo is the whole list. A missing closing parenthesis is tolerated. In the
// escape case \x41 and \101 both give A, and \q gives plain q.
TEST(CommandArgsTest, ArgumentsAndWhatTheErrorCommentShows) {
  struct Case {
    const char* line;
    bool hasList;
    bool readable;
    std::vector<std::string> args;
    const char* echo;
  } cases[] = {
      {"#opencoll(data, ./coll)", true, true, {"data", "./coll"}, "(data"},
      {"#opencoll( data ,x y , z)", true, true, {"data", "x y", "z"}, "( data"},
      {"#x(a,,b)", true, true, {"a", "b"}, "(a"},  // no empty argument without quotes
      {"#x('a,b', \"c'd\", '')", true, true, {"a,b", "c'd", ""}, "('a,b"},
      {"#x(a) rest", true, true, {"a"}, "(a"},
      {"#x(a\\)b, c)", true, true, {"a)b", "c"}, "(a)b"},
      {"#x(no close, here", true, true, {"no close", "here"}, "(no close"},
      {"#x(\\t\\x41\\101\\q\\\\)", true, true, {"\tAAq\\"}, "(\tAAq\\"},
      {"#x()", true, true, {}, "()"},
      {"#x('open, x)", true, false, {}, "('open, x)"},
      {"#x data", false, false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CommandArgs list = ParseCommandArgs(c.line);
    EXPECT_EQ(list.hasList, c.hasList);
    EXPECT_EQ(list.readable, c.readable);
    EXPECT_EQ(list.args, c.args);
    EXPECT_EQ(list.echo, c.echo);
  }
}

TEST(CommandArgsTest, UnquotedDollarArgumentsNameSymbols) {
  CommandArgs list = ParseCommandArgs("#x($a, '$b', c$d, \\$e, $)");
  // One entry per argument, empty where the argument is literal: quoted, escaped, with the dollar
  // inside a word, or a dollar alone.
  EXPECT_EQ(list.symbols, (std::vector<std::string>{"a", "", "", "", ""}));
  ResolveByName(
      &list, [](const std::string& name) { return name == "a" ? "value, with) comma" : nullptr; });
  // The list was split before the lookup, so a comma or parenthesis in the value cannot make
  // further arguments.
  EXPECT_EQ(list.args[0], "value, with) comma");
  EXPECT_EQ(list.echo, "($a");
}

TEST(SmallConversionsTest, DecodeTrimReadSplit) {
  // "%zz" and "%4" are not two hex digits after a percent sign, so they stay as written.
  EXPECT_EQ(UrlDecodeValue("a+b%21%zz%4"), "a b!%zz%4");
  // A carriage return inside the key becomes a blank; trailing white space goes.
  EXPECT_EQ(TrimKey("/x/a\rb \t\r\n"), "/x/a b");
  EXPECT_EQ(ReadDecimal("  -12x"), -12);
  EXPECT_EQ(ReadDecimal("x12"), 0);
  EXPECT_EQ(ReadDecimal(nullptr), 0);
  // Too large a number stops at the largest 32-bit int instead of wrapping.
  EXPECT_EQ(ReadDecimal("99999999999"), 2147483647);
  EXPECT_EQ(SplitAny(" a,b  c,,", " ,"), (std::vector<std::string>{"a", "b", "c"}));
  // The limit cuts the list: "c" is dropped, not joined to the last part.
  EXPECT_EQ(SplitAny("a b c", " ", 2), (std::vector<std::string>{"a", "b"}));
  for (const char* on : {"yes", "Y", "1"}) EXPECT_TRUE(IsYes(on)) << on;
  // The cast gives the list one element type; a bare nullptr would keep it from being deduced.
  for (const char* off : {"true", "N", "", static_cast<const char*>(nullptr)})
    EXPECT_FALSE(IsYes(off));
}

std::vector<std::string> Keys(const EngineTable<int>& table) {
  std::vector<std::string> keys;
  table.ForEach([&](const std::string& key, int) { keys.push_back(key); });
  return keys;
}

TEST(EngineTableTest, WalksBucketsInOrderNewestFirstWithin) {
  // Buckets (h * 33 + c over signed bytes, mod 17): "Data" 10, "q" 11,
  // "a", "data" and "\xe9" (-23 as a signed byte) 12, "b" 13. Within bucket
  // 12 the key inserted last comes first.
  EXPECT_EQ(EngineTable<int>::Bucket("a"), 12u);
  EXPECT_EQ(EngineTable<int>::Bucket("data"), 12u);
  EXPECT_EQ(EngineTable<int>::Bucket("Data"), 10u);
  EXPECT_EQ(EngineTable<int>::Bucket("\xe9"), 12u);
  EngineTable<int> t;
  // Bucket 12 receives "\xe9", "a" and "data" in that order, so the walk gives them back as
  // "data", "a", "\xe9".
  for (const char* key : {"\xe9", "b", "a", "Data", "data", "q"}) t.Set(key, 0);
  const std::vector<std::string> order = {"Data", "q", "data", "a", "\xe9", "b"};
  EXPECT_EQ(Keys(t), order);
  t.Set("b", 5);  // replaced where it stands
  EXPECT_EQ(Keys(t), order);
  EXPECT_EQ(*t.Find("b"), 5);
  EXPECT_EQ(t.Find("DATA"), nullptr);  // keys are case-sensitive
  EXPECT_TRUE(t.Remove("Data"));
  EXPECT_FALSE(t.Remove("Data"));
  // Six keys less one; the second, failed removal must not count.
  EXPECT_EQ(t.size(), 5u);
}

}  // namespace
