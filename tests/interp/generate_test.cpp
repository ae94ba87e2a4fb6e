// The page loop: text and command lines, the command table, blocks, traces,
// faults and the not-found page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "internal.h"

namespace {

// A host whose hooks and server variables fail with an exception, as a
// fault inside a handler would; its messages and page text are collected.
std::string faultPage;
std::vector<std::string> faultMessages;
void Throw(GlobalData*) { throw 1; }

// The struct holds plain function pointers, which accept a lambda only if it captures nothing, so
// the collected text lives in variables outside. Output and messages must not throw, since the
// test reads the fault reports through them.
const HostFunctions kFaultingHost = {
    [](GlobalData*, const char* text) { faultPage += text; },
    [](GlobalData*, const char* text) { faultMessages.emplace_back(text); },
    nullptr,
    [](GlobalData*, const char*, char*, int) { throw 1; },
    Throw,
    Throw,
    Throw,
};

}  // namespace

TEST(Dispatch, FaultInAHandlerIsReportedUnderItsOwnNameAndThePageGoesOn) {
  struct Case {
    const char* line;
    const char* page;
    const char* message;
  };
  const Case cases[] = {
      {"#LOADINFO", "", "CmdLoadInfo[1]: Catched Error on lines<BR>"},
      {"#QUERY", "", "CmdQuery[1]: Catched Error on lines<BR>"},
      {"#BLOCKQUERY", "", "CmdBlockQuery[1]: Catched Error on lines<BR>"},
      {"#DOC", "", "CmdDoc[1]: Catched Error on lines<BR>"},
      // A function without a result leaves its call as written.
      {"[#GetServerVariable(HOME)]", "[#GetServerVariable(HOME)]\n",
       "FceGetServerVariable[1]: Catched Error on lines<BR>"},
  };
  TestPage p;
  // The new record is made from the page's record and so looks for templates in the same folder,
  // but it gets the throwing functions. The page's own record keeps the normal ones.
  GlobalDataPtr g(GlobalDataInit(p.g()));
  g->hostFunctions = &kFaultingHost;
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    faultPage.clear();
    faultMessages.clear();
    // Each case needs a new file name, because a record loads a template once and would repeat the
    // first case.
    std::string name = "fault" + std::to_string(++file) + ".hts";
    p.WriteFile(name, std::string(c.line) + "\nend");
    GeneratePage(g.get(), name.c_str());
    // The "end" line shows that the fault stopped just its own command and not the rest of the
    // page.
    EXPECT_EQ(faultPage, std::string(c.page) + "end\n");
    EXPECT_EQ(faultMessages, std::vector<std::string>{c.message});
  }
}

TEST(GeneratePage, TextLinesKeepTheirBlanksAndGetALineFeed) {
  TestPage p;
  // Lines of blanks are kept as they are, and the last line gets a line feed although the file has
  // none there.
  EXPECT_EQ(p.Run("a\n\n   \n  b"), "a\n\n   \n  b\n");
}

TEST(GeneratePage, RemInAnyCaseProducesNothing) {
  TestPage p;
  EXPECT_EQ(p.Run("   #REM anything\n#rem\nx"), "x\n");
}

// A remark is substituted like any line: a function in it runs. Only a
// word of its own is the remark command, and a jump reads nothing but
// label lines (in any case, behind blanks) until it finds its own.
TEST(GeneratePage, RemarksRunTheirFunctionsAndJumpsSkipAllButTheirLabel) {
  TestPage p;
  EXPECT_EQ(p.Run("#DEFINE v aXa\n"
                  "#REM #Translate($$v, X, Y)\n"
                  "#rem plain words\n"
                  "#REMARK to the host\n"
                  "#REM.x\n"
                  "$v\n"
                  "#GOTO far\n"
                  "skipped $v #Translate($$v, a, b)\n"
                  "#LABEL no\n"
                  "   #lab far\n"
                  "$v"),
            "#REMARK to the host#REM.xaYa\naYa\n");
}

TEST(GeneratePage, MissingTemplateShowsTheNotFoundText) {
  TestPage p;
  EXPECT_EQ(p.RunFile("nope.hts"),
            " Template file \"nope.hts\" not found on \"" + p.dir() + "\"\n");
  // The path is cut at the blank by the parameter reader of the #INCLUDE.
  EXPECT_EQ(p.RunFile("a b.hts"), " Template file \"a b.hts\" not found on \"" + p.dir() + "\"\n");
}

TEST(GeneratePage, PrologRunsBeforeTheTemplate) {
  TestPage p;
  // The prolog is template text too: its command runs first and writes nothing, so the page shows
  // just the value it defined.
  p.g()->pageProlog = ZelStrDup("#DEFINE x pro");
  EXPECT_EQ(p.Run("$x"), "pro\n");
}

TEST(GeneratePage, MissingTablesAreReportedAndNothingRuns) {
  TestPage p;
  ZelHash* table = p.g()->symbTable;
  p.g()->symbTable = nullptr;
  EXPECT_EQ(p.Run("text"), "");
  EXPECT_EQ(GeneratePageDo(p.g(), nullptr), 1);
  // The table goes back before the page is destroyed, so that the record is freed with it. With
  // the tables in place, the null list below gives -1 and no longer 1.
  p.g()->symbTable = table;
  EXPECT_EQ(p.Messages(),
            "ERR GeneratePage: globalData->symbTable je NULL!!!\n"
            "ERR GeneratePageDo: globalData->symbTable je NULL!!!\n");
  EXPECT_EQ(GeneratePageDo(p.g(), nullptr), -1);
}

TEST(GeneratePage, UnknownWordsAndCutWordsGoToTheHost) {
  TestPage p;
  // Unknown commands reach the host as whole lines, not just as their first word. The known #DOC
  // between them keeps its place, so the hooks also show the order of the lines.
  p.Run("#Unknown (x)\n#DOC\n#ABCDEFGHIJKLMNOPQRSTUVWXY\n#FF0000 red");
  EXPECT_EQ(p.host().hooks, (std::vector<std::string>{"UsrCommand:#Unknown (x)", "UsrDoc",
                                                      "UsrCommand:#ABCDEFGHIJKLMNOPQRSTUVWXY",
                                                      "UsrCommand:#FF0000 red"}));
}

TEST(GeneratePage, LabelWordMatchesByItsFirstFourLetters) {
  TestPage p;
  // #LABEL is read as #LAB followed by the label EL, which is why the jump to EL lands on it and
  // skips the line between.
  EXPECT_EQ(p.Run("#GOTO EL\nskipped\n#LABEL\nshown"), "shown\n");
}

TEST(GeneratePage, TraceEchoesExecutedLinesUnsubstituted) {
  TestPage p;
  p.g()->trace = 1;
  TabSymbAdd(p.g(), "x", "1", 0);
  // The first echo is the #INCLUDE that starts the page, with the not-found text as its parameter;
  // it does not mean that the file is missing. Neither the line skipped by the jump nor the #LAB
  // line it lands on is echoed.
  EXPECT_EQ(p.Run("$x\n#GOTO l\nhidden\n#LAB l"),
            "<!-- ***CMD: #INCLUDE (main.hts) Template file \"main.hts\" not found on \"" +
                p.dir() + "\" -->\n<!-- ***CMD: $x -->\n1\n<!-- ***CMD: #GOTO l -->\n");
}

TEST(GeneratePage, BreakEndsOnlyTheIncludedTemplate) {
  TestPage p;
  p.WriteFile("inner.hts", "in\n#BREAK\nnever");
  EXPECT_EQ(p.Run("#INCLUDE(inner.hts)\nafter"), "in\nafter\n");
  // Here #BREAK is the text of a true #IF, so it runs as a command and ends the page before any
  // output.
  EXPECT_EQ(p.Run("#IF(1) #BREAK\nnever"), "");
}

TEST(GeneratePage, SelfIncludeStopsAtTheDepthLimit) {
  TestPage p;
  // The template can include itself by this name because the first Run of a TestPage writes
  // main.hts.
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
  // The list holds pointers into these strings and no copies, so the vector has to outlive it and
  // must not change.
  for (auto& t : text) ZelListAppend(lines, t.data());
  int32_t position = ZelListFirst(lines);
  ZelList* block = GeneratePageSubDone(p.g(), lines, &position, "mine");
  ASSERT_NE(block, nullptr);
  // The block holds "a" and "#DONE(other)": a #DONE with another name is an ordinary line here.
  // The bare #done ends the block and is not part of it, and the position moves on to "rest".
  EXPECT_EQ(block->count, 2);
  EXPECT_EQ(static_cast<char*>(ZelListNext(lines, &position)), text[3].data());
  GeneratePageSubFree(p.g(), block);
  // Stepping past the bare #done leaves just "rest" ahead, so the search runs to the end of the
  // list, returns null and reports the missing #DONE.
  position = ZelListFirst(lines);
  ZelListNext(lines, &position);
  ZelListNext(lines, &position);
  ZelListNext(lines, &position);
  EXPECT_EQ(GeneratePageSubDone(p.g(), lines, &position, "mine"), nullptr);
  EXPECT_EQ(p.Messages(), "GeneratePageSubDone: Chybi prikaz #DONE\n");
  // A null position gives an empty list and not null, and that list has to be freed too.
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
  // The next page start puts the table's row back into t and replaces "changed". The first row was
  // moved to 2 by #SETINDEX, so the page shows c and not a.
  TabSymbAdd(p.g(), "t", "changed", 0);
  EXPECT_EQ(p.Run("$t"), "c\n");
}

// A command reads short words and parameter lists into room of its own and
// longer ones into blocks: either way it gets them whole, at every length
// around the room's size.
TEST(Dispatch, CommandWordsAndParameterListsOfEveryLengthAroundTheirRoomAreWhole) {
  for (size_t n : {1, 2, 62, 63, 64, 65, 66, 127, 200, 215, 218, 221, 224, 240, 470, 600, 2000}) {
    SCOPED_TRACE(n);
    TestPage p;
    std::string name(n < 127 ? n : 127, 'w');  // names are at most 127 characters
    std::string value(n, 'v');
    // The name passes through #DEFINE, #IFDEF and a plain reference, and the value comes back
    // between brackets, so a lost character would show. The #IF list holds the value twice and so
    // outgrows a given size sooner than a single word. With n = 200 the name has 127 characters
    // and the value 200.
    EXPECT_EQ(p.Run("#DEFINE " + name + " " + value + "\n#IFDEF(" + name + ") [$" + name +
                    "]\n#IF($$" + name + " == " + value + ", '" + value + "') same"),
              " [" + value + "]\n same\n");
  }
}
