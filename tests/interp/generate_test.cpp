// The page loop: text and command lines, the command table, blocks, traces,
// faults and the not-found page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "internal.h"

TEST(CommandTable, HoldsTheThirtySevenWordsInTheirOrder) {
  // The same list as interp/cmd_table.cpp: the order decides the first match.
  const std::vector<std::string> words = {
      "#IFDEF",   "#IFNDEF",    "#IF",       "#GOTO",       "#DEFINE",  "#UNDEF",    "#CONST",
      "#DUMP",    "#PREPARE",   "#PREPDIR",  "#PREPFILE",   "#PREPINFOR", "#INCLUDE", "#LOADINFO",
      "#PROFREMOVE", "#PROFSAVE", "#PROFLIST", "#QUERY",     "#BLOCKQUERY", "#DOC",   "#DO",
      "#WHILE",   "#BREAK",     "#SRAND",    "#SETINDEX",   "#PutCfgValue", "#FNSplit", "#TRACE",
      "#NSUB",    "#TODATE",    "#DIFFDATE", "#OUTPUT",     "#SETSORTORDER", "#HEADER", "#LOG",
      "#SLEEP",   "#REM"};
  ASSERT_EQ(kCmdTableSize, int(words.size()));
  for (int i = 0; i < kCmdTableSize; ++i) EXPECT_EQ(kCmdTable[i].word, words[size_t(i)]);
}

TEST(GeneratePage, TextLinesKeepTheirBlanksAndGetALineFeed) {
  TestPage p;
  EXPECT_EQ(p.Run("a\n\n   \n  b"), "a\n\n   \n  b\n");
}

TEST(GeneratePage, RemInAnyCaseProducesNothing) {
  TestPage p;
  EXPECT_EQ(p.Run("   #REM anything\n#rem\nx"), "x\n");
}

TEST(GeneratePage, MissingTemplateShowsTheNotFoundText) {
  TestPage p;
  EXPECT_EQ(p.RunFile("nope.hts"), " Template file \"nope.hts\" not found on \"" + p.dir() + "\"\n");
  // The path is cut at the blank by the parameter reader of the #INCLUDE.
  EXPECT_EQ(p.RunFile("a b.hts"), " Template file \"a b.hts\" not found on \"" + p.dir() + "\"\n");
}

TEST(GeneratePage, PrologRunsBeforeTheTemplate) {
  TestPage p;
  p.g()->pageProlog = ZelStrDup("#DEFINE x pro");
  EXPECT_EQ(p.Run("$x"), "pro\n");
}

TEST(GeneratePage, MissingTablesAreReportedAndNothingRuns) {
  TestPage p;
  ZelHash* table = p.g()->symbTable;
  p.g()->symbTable = nullptr;
  EXPECT_EQ(p.Run("text"), "");
  EXPECT_EQ(GeneratePageDo(p.g(), nullptr), 1);
  p.g()->symbTable = table;
  EXPECT_EQ(p.Messages(),
            "ERR GeneratePage: globalData->symbTable je NULL!!!\n"
            "ERR GeneratePageDo: globalData->symbTable je NULL!!!\n");
  EXPECT_EQ(GeneratePageDo(p.g(), nullptr), -1);
}

TEST(GeneratePage, UnknownWordsAndCutWordsGoToTheHost) {
  TestPage p;
  p.Run("#Unknown (x)\n#DOC\n#ABCDEFGHIJKLMNOPQRSTUVWXY\n#FF0000 red");
  EXPECT_EQ(p.host().hooks,
            (std::vector<std::string>{"UsrCommand:#Unknown (x)", "UsrDoc",
                                      "UsrCommand:#ABCDEFGHIJKLMNOPQRSTUVWXY", "UsrCommand:#FF0000 red"}));
}

TEST(GeneratePage, LabelWordMatchesByItsFirstFourLetters) {
  TestPage p;
  EXPECT_EQ(p.Run("#GOTO EL\nskipped\n#LABEL\nshown"), "shown\n");
}

TEST(GeneratePage, TraceEchoesExecutedLinesUnsubstituted) {
  TestPage p;
  p.g()->trace = 1;
  TabSymbAdd(p.g(), "x", "1", 0);
  EXPECT_EQ(p.Run("$x\n#GOTO l\nhidden\n#LAB l"),
            "<!-- ***CMD: #INCLUDE (main.hts) Template file \"main.hts\" not found on \"" + p.dir() +
                "\" -->\n<!-- ***CMD: $x -->\n1\n<!-- ***CMD: #GOTO l -->\n");
}

TEST(GeneratePage, BreakEndsOnlyTheIncludedTemplate) {
  TestPage p;
  p.WriteFile("inner.hts", "in\n#BREAK\nnever");
  EXPECT_EQ(p.Run("#INCLUDE(inner.hts)\nafter"), "in\nafter\n");
  EXPECT_EQ(p.Run("#IF(1) #BREAK\nnever"), "");
}

TEST(GeneratePage, SelfIncludeStopsAtTheDepthLimit) {
  TestPage p;
  std::string page = p.Run("x\n#INCLUDE(main.hts)");
  std::string expected;
  for (int i = 1; i < kIncludeDepthMax; ++i) expected += "x\n";  // the page list is the first run
  EXPECT_EQ(page, expected);
  EXPECT_NE(p.Messages().find("nesting deeper than"), std::string::npos);
}

TEST(GeneratePageSubDone, BlockEndsAtItsOwnOrABareDone) {
  TestPage p;
  std::vector<std::string> text = {"a", "#DONE(other)", "#done", "rest"};
  ZelList* lines = ZelListNew(10);
  for (auto& t : text) ZelListAppend(lines, t.data());
  int32_t position = ZelListFirst(lines);
  ZelList* block = GeneratePageSubDone(p.g(), lines, &position, "mine");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->count, 2);
  EXPECT_EQ(static_cast<char*>(ZelListNext(lines, &position)), text[3].data());
  GeneratePageSubFree(p.g(), block);
  position = ZelListFirst(lines);
  ZelListNext(lines, &position);
  ZelListNext(lines, &position);
  ZelListNext(lines, &position);
  EXPECT_EQ(GeneratePageSubDone(p.g(), lines, &position, "mine"), nullptr);
  EXPECT_EQ(p.Messages(), "GeneratePageSubDone: Chybi prikaz #DONE\n");
  ZelList* empty = GeneratePageSubDone(p.g(), lines, nullptr, "x");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  ZelListFree(empty);
  ZelListFree(lines);
}

TEST(GeneratePage, TablesAreResetToTheirFirstRowAtPageStart) {
  TestPage p;
  p.Run("#PREPARE(t, list)");
  TabSymbAdd(p.g(), "list", "a b c", 0);
  p.Run("#PREPARE(t, list)\n#SETINDEX t 2");
  TabSymbAdd(p.g(), "t", "changed", 0);
  EXPECT_EQ(p.Run("$t"), "c\n");
}
