// #IFDEF, #IFNDEF, #IF, #GOTO/#LAB, #WHILE, #DO and #INCLUDE.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "interp.h"

namespace {

struct PageCase {
  const char* templ;
  const char* page;
  const char* messages;
};

// Every case runs on a fresh page, so symbols and messages do not carry over; setup, if given,
// prepares that page first. Messages are compared in full, so an empty text demands that the page
// reports nothing.
void RunCases(const std::vector<PageCase>& cases, void (*setup)(TestPage&) = nullptr) {
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.templ);
    TestPage p;
    if (setup) setup(p);
    EXPECT_EQ(p.Run(c.templ), c.page);
    EXPECT_EQ(p.Messages(), c.messages);
  }
}

}  // namespace

// The rest of the line keeps its leading space. A condition that holds with nothing behind it
// prints an empty line, while one that fails prints no line at all. A symbol with an empty value
// counts as undefined for #IFDEF. Bad parameters drop the line and report it.
TEST(CmdIfdef, RestOfLineRunsOnlyWhenTheSymbolHasAValue) {
  RunCases(
      {
          {"#IFDEF(x) hello", " hello\n", ""},
          {"#IFDEF(empty) hello", "", ""},
          {"#IFDEF(none) hello", "", ""},
          {"#IFNDEF(none) hi", " hi\n", ""},
          {"#IFNDEF(x) hi", "", ""},
          {"#IFDEF(x)", "\n", ""},
          {"#IFDEF(x) #IFDEF(x) two", " two\n", ""},
          {"#IFDEF x", "", "CmdIfdef: ERROR Chybn\xFD p\xF8\xEDkaz: #IFDEF x\n"},
          {"#IFNDEF()", "", "CmdIfndef - Chybn\xFD p\xF8\xEDkaz: #IFNDEF()\n"},
      },
      [](TestPage& p) {
        TabSymbAdd(p.g(), "x", "1", 0);
        TabSymbAdd(p.g(), "empty", "", 0);
      });
}

// Unquoted numbers compare as whole numbers, so 10 < 9 fails and 3.7 equals 3, while quoted ones
// compare as text, where '10' comes before '9'. A missing right side counts as 0, as does a lone
// "-". Bytes above 127 sort behind the ASCII letters. A missing left side is an error.
TEST(CmdIf, NumericTextualAndBadComparisons) {
  const char* bad = "CmdIf: ERROR Chybn\xFD p\xF8\xEDkaz: ";
  // The message quotes the line after substitution: ${x} has no value and vanishes, and $$x shows
  // as $x. These strings must outlive the RunCases call, because the cases hold just their c_str()
  // pointers.
  std::string badLt = std::string(bad) + "#IF(a =< b) yes\n";
  std::string badUndef = std::string(bad) + "#IF( == 1) yes\n";
  std::string badEsc = std::string(bad) + "#IF($x == 1) yes\n";
  RunCases({
      {"#IF(x) yes", " yes\n", ""},
      {"#IF('') yes", "", ""},
      {"#IF(10 < 9) yes", "", ""},
      {"#IF('10' < '9') yes", " yes\n", ""},
      {"#IF(abc == abc) yes", " yes\n", ""},
      {"#IF(5 == ) yes", "", ""},
      {"#IF(5,==,,) yes", "", ""},
      {"#IF(0,==,,) yes", " yes\n", ""},
      {"#IF(3.7 == 3) yes", " yes\n", ""},
      {"#IF(- == 0) yes", " yes\n", ""},
      {"#IF(-2 < 1) yes", " yes\n", ""},
      {"#IF(b > a) yes", " yes\n", ""},
      {"#IF(\xE9 > z) yes", " yes\n", ""},
      {"#IF(2 >= 2) yes", " yes\n", ""},
      {"#IF(2 <= 1) yes", "", ""},
      {"#IF(1 != 1) yes", "", ""},
      {"#IF(a =< b) yes", "", badLt.c_str()},
      {"#IF(${x} == 1) yes", "", badUndef.c_str()},
      {"#IF($$x == 1) yes", "", badEsc.c_str()},
      {"#IF yes", "", "CmdIf: ERROR Chybn\xFD p\xF8\xEDkaz: #IF yes\n"},
  });
}

// The search runs forward from the #GOTO and ignores the case of the label. If it finds none, the
// rest of the list is skipped, which is why a label above the jump does not loop.
TEST(CmdGoto, JumpsForwardOnlyWithinItsOwnList) {
  RunCases({
      {"#GOTO end\nskip\n#IF(1) skipped too\n#lab END\nafter", "after\n", ""},
      {"#LAB up\ntop\n#GOTO up\nnever", "top\n", ""},
      {"#GOTO nowhere\nnever\nnever", "", ""},
      {"#GOTO\nshown", "shown\n", ""},
  });
  TestPage p;
  p.WriteFile("inner.hts", "#GOTO outside\nhidden");
  // The included template is a list of its own: its jump cannot reach the label of the outer page,
  // so it merely ends the include and the outer page goes on.
  EXPECT_EQ(p.Run("#INCLUDE(inner.hts)\n#LAB outside\nvisible"), "visible\n");
}

TEST(CmdWhile, RunsWhileNonZeroAndAtMostMaxWhile) {
  TestPage p;
  EXPECT_EQ(p.Run("#WHILE(n)\nx\n#DONE(n)"), "");
  TabSymbAdd(p.g(), "n", "1", 0);
  // n stays 1, so nothing but this limit ends the next loop, after four passes.
  p.g()->maxWhile = 4;
  EXPECT_EQ(p.Run("#WHILE(n)\nx\n#DONE(n)\nend"), "x\nx\nx\nx\nend\n");
  TabSymbAdd(p.g(), "k", "3", 0);
  // The first pass prints 3, sets k to 1 and then meets #BREAK. Without the break, k would still
  // be non-zero and further passes would print 1. A #DONE without a name closes the loop too.
  EXPECT_EQ(p.Run("#WHILE(k)\n$k\n#IF($k == 3) #DEFINE k 1\n#IF($k == 1) #BREAK\n#DONE"), "3\n");
  EXPECT_EQ(p.Run("#WHILE()"), "");
  EXPECT_EQ(p.Messages(), "CmdWhile: ERROR Chybn\xFD p\xF8\xEDkaz: #WHILE()\n");
}

TEST(CmdDo, RunsEveryRowFromFirstRowAndSorts) {
  TestPage p;
  TabSymbAdd(p.g(), "list", "b c a", 0);
  // The loop leaves the column symbol at the value of its last row, so $t is still a behind #DONE.
  EXPECT_EQ(p.Run("#PREPARE(t, list)\n#DO(t)\n[$t]\n#DONE(t)\nlast $t"), "[b]\n[c]\n[a]\nlast a\n");
  // Sorting reorders the table itself: the second loop names no key and still runs in descending
  // order.
  EXPECT_EQ(p.Run("#PREPARE(t, list)\n#DO(t, 't D')\n$t\n#DONE(t)\n#DO(t)\n$t\n#DONE(t)"),
            "c\nb\na\nc\nb\na\n");
  EXPECT_EQ(p.Run("#PREPARE(t, list)\n#DO(t, t)\n$t\n#DONE(t)"), "a\nb\nc\n");
  // Row indexes start at 0, so 2 is the third and last row, and 3 lies behind the end and runs
  // nothing.
  EXPECT_EQ(p.Run("#PREPARE(t, list)\n#SETINDEX t 2\n#DO(t)\n$t\n#DONE(t)"), "a\n");
  EXPECT_EQ(p.Run("#PREPARE(t, list)\n#SETINDEX t 3\n#DO(t)\n$t\n#DONE(t)"), "");
}

TEST(CmdDo, NestedBlocksMissingTablesAndMissingDone) {
  TestPage p;
  TabSymbAdd(p.g(), "xs", "1 2", 0);
  TabSymbAdd(p.g(), "ys", "a b", 0);
  // The inner loop starts again from its first row for each row of the outer one.
  EXPECT_EQ(p.Run("#PREPARE(x, xs)\n#PREPARE(y, ys)\n#DO(x)\n#DO(y)\n$x/$y\n#DONE(y)\n#DONE(x)"),
            "1/a\n1/b\n2/a\n2/b\n");
  EXPECT_EQ(p.Run("#DO(nosuch)\nbody\n#DONE(nosuch)\nafter"), "after\n");
  // Even a loop without a table needs its #DONE: without one the rest of the page is lost and a
  // message is written. The runs before it on this page must have written none, as the comparison
  // below covers them too.
  EXPECT_EQ(p.Run("#DO(nosuch)\nbody\nmore"), "");
  EXPECT_EQ(p.Messages(), "GeneratePageSubDone: Chybi prikaz #DONE\n");
}

// A loop finds its column symbols once and sets them row after row: what
// the body does to them (clears, fixes or redefines one) must count for the
// next row as it would by name, and a table wider than the loop binds goes
// by name.
TEST(CmdDo, ColumnSymbolsTakeEachRowWhateverTheBodyDidToThem) {
  struct Case {
    const char* page;
    const char* expected;
  };
  // An undefined symbol comes back with the next row, a constant keeps its value through the
  // remaining rows and behind the loop, and a redefined one is overwritten by the next row. The
  // third value is longer than those before it, so the symbol must also take a longer text than it
  // held.
  const Case cases[] = {
      {"#PREPARE(t, $$list)\n#DO(t)\n[$t]\n#IF($$t == bb) #UNDEF t\n#DONE(t)\nafter [$t]",
       "[a]\n[bb]\n[cccccccccccccccccccccc]\n[d]\nafter [d]\n"},
      {"#PREPARE(t, $$list)\n#DO(t)\n[$t]\n#IF($$t == bb) #CONST t fixed\n#DONE(t)\nafter [$t]",
       "[a]\n[bb]\n[fixed]\n[fixed]\nafter [fixed]\n"},
      {"#PREPARE(t, $$list)\n#DO(t)\n[$t]\n#DEFINE t changed\n[$t]\n#DONE(t)",
       "[a]\n[changed]\n[bb]\n[changed]\n[cccccccccccccccccccccc]\n[changed]\n[d]\n[changed]\n"},
      {"#PREPINFOR(w, wide.txt, 18)\n#DO(w)\n${w.Fld1} ${w.Fld17} ${w.Fld18}\n#DONE(w)",
       "f1 f17 f18\ng1 g17 g18\n"},
  };
  std::string wide;
  for (const char* row : {"f", "g"}) {
    // Builds two records of 18 fields, f1 to f18 and g1 to g18, for the case with the wide table.
    for (int i = 1; i <= 18; ++i) wide += row + std::to_string(i) + (i < 18 ? ";" : "\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    TestPage p;
    p.g()->filePrefix = ZelStrDup(p.dir().c_str());
    TabSymbAdd(p.g(), "list", "a bb cccccccccccccccccccccc d", 0);
    p.WriteFile("wide.txt", wide);
    EXPECT_EQ(p.Run(c.page), c.expected);
    EXPECT_EQ(p.Messages(), "");
  }
}

TEST(CmdDo, BodyThatRebuildsItsOwnTableStopsSafely) {
  TestPage p;
  TabSymbAdd(p.g(), "list", "a b c", 0);
  TabSymbAdd(p.g(), "one", "z", 0);
  // After the first pass the table has one row, and the loop would go on at index 1, which is past
  // its end.
  EXPECT_EQ(p.Run("#PREPARE(t, list)\n#DO(t)\n$t\n#PREPARE(t, one)\n#DONE(t)"), "a\n");
}

// The rebuilt row array is usually handed back at the address of the old
// one (always so in the optimised build), so only a generation number tells
// the loop that its table changed: a stale row count runs the body too often
// with stale symbols, or reads rows past the new end.
TEST(CmdDo, BodyThatRebuildsItsTableRunsOnlyTheNewRows) {
  struct Case {
    const char* name;
    const char* fill;     // fills t with five rows
    const char* rebuild;  // rebuilds t with fewer rows
    const char* body;
    const char* page;
  };
  // The loop keeps its position while the rows change under it. With two new rows it prints a from
  // the old table and then z, the second new row; y is passed over. With the same text rebuilt,
  // all five rows run. The #PREPDIR body prints a fixed word because the order of a listing is not
  // fixed.
  const Case cases[] = {
      {"PREPARE to one row", "#PREPARE(t, five)", "#PREPARE(t, one)", "[$t]", "[a]\n"},
      {"PREPARE to two rows", "#PREPARE(t, five)", "#PREPARE(t, two)", "[$t]", "[a]\n[z]\n"},
      {"PREPARE of the same text", "#PREPARE(t, five)", "#PREPARE(t, five)", "[$t]",
       "[a]\n[b]\n[c]\n[d]\n[e]\n"},
      {"PREPFILE", "#PREPFILE(t, five.txt)", "#PREPFILE(t, one.txt)", "[${t.LINE}]", "[l1]\n"},
      {"PREPDIR", "#PREPDIR(t, five/, F)", "#PREPDIR(t, one/, F)", "pass", "pass\n"},
      {"PREPINFOR", "#PREPINFOR(t, five.txt, 1)", "#PREPINFOR(t, one.txt, 1)", "[${t.Fld1}]",
       "[l1]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPage p;
    p.g()->filePrefix = ZelStrDup(p.dir().c_str());
    TabSymbAdd(p.g(), "five", "a b c d e", 0);
    TabSymbAdd(p.g(), "two", "y z", 0);
    TabSymbAdd(p.g(), "one", "z", 0);
    p.WriteFile("five.txt", "l1\nl2\nl3\nl4\nl5\n");
    p.WriteFile("one.txt", "only\n");
    std::filesystem::create_directories(p.dir() + "five");
    std::filesystem::create_directories(p.dir() + "one");
    for (const char* f : {"1", "2", "3", "4", "5"}) p.WriteFile(std::string("five/") + f, "x");
    p.WriteFile("one/1", "x");
    std::string page =
        p.Run(std::string(c.fill) + "\n#DO(t)\n" + c.body + "\n" + c.rebuild + "\n#DONE(t)");
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(p.Messages(), "");
  }
}

TEST(CmdDo, SortByTwoKeysAndMissingValuesAsEmpty) {
  TestPage p;
  p.WriteFile("main.hts", "#DO(t, 'k A, v D')\n$k/$v\n#DONE(t)");
  RepeatTabBuilder build(TabRepeatGetEmpty(p.g(), "t"));
  ASSERT_TRUE(build.Columns({"k", "v"}));
  // The null key must act as an empty text: it sorts before a and prints as nothing. The two b
  // rows differ only in v, so their order shows the second, descending key.
  const char* data[][2] = {{"b", "1"}, {"a", "1"}, {"b", "2"}, {nullptr, "9"}};
  for (auto& values : data) {
    char** row = build.AddRow();
    ASSERT_TRUE(build.Set(row, 0, values[0]) && build.Set(row, 1, values[1]));
  }
  EXPECT_EQ(p.RunFile("main.hts"), "/9\na/1\nb/2\nb/1\n");
}

// When the file is found, the rest of the line is dropped and the symbols it defines stay visible
// to the including page. When it is missing or refused, the rest of the line is printed. Only the
// refused relative path writes a message.
TEST(CmdInclude, FoundMissingAndRefused) {
  TestPage p;
  p.WriteFile("part.hts", "#DEFINE fromPart yes\npart");
  EXPECT_EQ(p.Run("#INCLUDE(part.hts) dropped\n$fromPart"), "part\nyes\n");
  EXPECT_EQ(p.Run("#INCLUDE(missing.hts) rest"), " rest\n");
  EXPECT_EQ(p.Run("#INCLUDE(../x.hts) rest"), " rest\n");
  EXPECT_EQ(p.Messages(), "ERROR TabTemplAdd: Relative path is not accepted\n");
}
