// #OUTPUT, #HEADER, #LOG, #TRACE, #SETSORTORDER, #SLEEP, #SRAND.
#include <chrono>
#include <clocale>
#include <fstream>
#include <string>

#include <thread>

#include <gtest/gtest.h>

#include "fake_host.h"

namespace {

std::string Page(TestPage& p, const std::string& text) { return p.Run(text); }

}  // namespace

TEST(CmdUtil, OutputCreatesTruncatesAndClosesItsFile) {
  TestPage p;
  std::string f = p.dir() + "out.txt";
  p.WriteFile("out.txt", "old");
  // Opening the file drops "old" at once, while the text line still reaches the page.
  EXPECT_EQ(Page(p, "#OUTPUT " + f + "\ntext"), "text\n");
  ASSERT_NE(p.g()->outFile, nullptr);
  EXPECT_EQ(std::ifstream(f).peek(), EOF);
  // A bare #OUTPUT closes the file and sets outFile back to null, so the next #OUTPUT starts from
  // a closed state.
  Page(p, "#OUTPUT");
  EXPECT_EQ(p.g()->outFile, nullptr);
  Page(p, "#OUTPUT " + f + " a");
  EXPECT_NE(p.g()->outFile, nullptr);
  EXPECT_EQ(p.Messages(), "");
}

TEST(CmdUtil, OutputToUnopenableFileReports) {
  TestPage p;
  // The folder "no" does not exist, so the open fails and outFile has to stay null.
  std::string f = p.dir() + "no/out.txt";
  EXPECT_EQ(Page(p, "#OUTPUT " + f), "");
  EXPECT_EQ(p.g()->outFile, nullptr);
  EXPECT_EQ(p.Messages(), "Soubor \"" + f + "\" se nepodarilo otevrit\n");
}

TEST(CmdUtil, HeaderBeginSetsModeAndEndWritesALineBreak) {
  TestPage p;
  EXPECT_EQ(Page(p, "#HEADER begin"), "");
  EXPECT_EQ(p.g()->headerMode, 1);
  EXPECT_EQ(Page(p, "#HEADER END"), "\n");
  EXPECT_EQ(p.g()->headerMode, 0);
  // A bare #HEADER writes the same line break as END, even with the mode already at 0.
  EXPECT_EQ(Page(p, "#HEADER"), "\n");
}

TEST(CmdUtil, LogSendsTheRestOfTheLine) {
  TestPage p;
  // The blanks before the text are dropped, but the one before the undefined $x stays. An empty
  // #LOG still sends its prefix.
  EXPECT_EQ(Page(p, "#LOG  started $x\n#LOG"), "");
  EXPECT_EQ(p.Messages(), "LOG started \nLOG \n");
}

TEST(CmdUtil, TraceEchoesLinesBeforeSubstitution) {
  TestPage p;
  // "#TRACE on" is not echoed because tracing is still off when it is read; "#TRACE OFF" is,
  // because tracing stops when it runs.
  EXPECT_EQ(Page(p, "#TRACE on\n$x!\n#TRACE OFF\nafter"),
            "<!-- ***CMD: $x! -->\n!\n<!-- ***CMD: #TRACE OFF -->\nafter\n");
}

TEST(CmdUtil, SetSortorderChangesBothCategoriesOrNothing) {
  TestPage p;
  // Copied into strings, because a later setlocale call may overwrite the text behind the returned
  // pointer.
  std::string collate = std::setlocale(LC_COLLATE, nullptr);
  std::string ctype = std::setlocale(LC_CTYPE, nullptr);
  Page(p, "#SETSORTORDER no_such_locale.XYZ");
  EXPECT_EQ(std::setlocale(LC_COLLATE, nullptr), collate);
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), ctype);
  EXPECT_EQ(Page(p, "#SETSORTORDER C\n#GetSortorder()"), "C\n");
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), "C");
  // The platform may not know this name. setlocale with null just asks for the current locale, so
  // the check holds either way.
  Page(p, "#SETSORTORDER .ACP");
  EXPECT_NE(std::setlocale(LC_COLLATE, nullptr), nullptr);
  // The locale belongs to the whole process, so it is put back for the tests that run later.
  std::setlocale(LC_COLLATE, collate.c_str());
  std::setlocale(LC_CTYPE, ctype.c_str());
}

TEST(CmdUtil, SleepPausesOnlyForPositiveSeconds) {
  TestPage p;
  auto start = std::chrono::steady_clock::now();
  // All four lines share one time limit: a single one of them sleeping for a second would already
  // break it.
  Page(p, "#SLEEP 0\n#SLEEP -3\n#SLEEP x\n#SLEEP");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  start = std::chrono::steady_clock::now();
  Page(p, "#SLEEP 1");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST(CmdUtil, SrandSeedsAndZeroTakesTheTime) {
  TestPage p;
  std::string seeded = Page(p, "#SRAND(77)\n#RAND(32767)");
  EXPECT_EQ(seeded, Page(p, "#SRAND(77)\n#RAND(32767)"));
  // Without a seed the time seeds it: two runs a second apart differ.
  std::string first = Page(p, "#SRAND()\n#RAND(32767) #RAND(32767) #RAND(32767)");
  // A little over a second, so that a clock read in whole seconds has moved on between the two
  // seeds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_NE(first, Page(p, "#SRAND(0)\n#RAND(32767) #RAND(32767) #RAND(32767)"));
}
