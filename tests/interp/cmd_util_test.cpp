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
  // The page text still reaches the host while an output file is open.
  EXPECT_EQ(Page(p, "#OUTPUT " + f + "\ntext"), "text\n");
  ASSERT_NE(p.g()->outFile, nullptr);
  // The file held "old" before the run, so meeting the end at the first read proves that opening
  // it truncated it.
  EXPECT_EQ(std::ifstream(f).peek(), EOF);
  Page(p, "#OUTPUT");
  EXPECT_EQ(p.g()->outFile, nullptr);
  Page(p, "#OUTPUT " + f + " a");
  EXPECT_NE(p.g()->outFile, nullptr);
  EXPECT_EQ(p.Messages(), "");
}

TEST(CmdUtil, OutputToUnopenableFileReports) {
  TestPage p;
  // The folder "no" is never created, so opening a file inside it has to fail.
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
  // Without a word the command acts as END does and writes the line break, even though header mode
  // is already 0.
  EXPECT_EQ(Page(p, "#HEADER"), "\n");
}

TEST(CmdUtil, LogSendsTheRestOfTheLine) {
  // The blanks before the text are dropped, but the one after "started" stays because the
  // undefined $x becomes nothing. A bare #LOG still sends a message, with empty text.
  TestPage p;
  EXPECT_EQ(Page(p, "#LOG  started $x\n#LOG"), "");
  EXPECT_EQ(p.Messages(), "LOG started \nLOG \n");
}

TEST(CmdUtil, TraceEchoesLinesBeforeSubstitution) {
  TestPage p;
  // The line that turns tracing on is not echoed, while the one that turns it off is, since
  // tracing is still on when it is read. The echo shows $x as written; the page line after it
  // shows the undefined symbol as empty.
  EXPECT_EQ(Page(p, "#TRACE on\n$x!\n#TRACE OFF\nafter"),
            "<!-- ***CMD: $x! -->\n!\n<!-- ***CMD: #TRACE OFF -->\nafter\n");
}

TEST(CmdUtil, SetSortorderChangesBothCategoriesOrNothing) {
  TestPage p;
  std::string collate = std::setlocale(LC_COLLATE, nullptr);
  std::string ctype = std::setlocale(LC_CTYPE, nullptr);
  // A locale that cannot be set leaves the order as it was, so the page reports the process's own
  // name.
  EXPECT_EQ(Page(p, "#SETSORTORDER no_such_locale.XYZ\n#GetSortorder()"), collate + "\n");
  EXPECT_EQ(Page(p, "#SETSORTORDER C\n#GetSortorder()"), "C\n");
  // On this thread only: the process keeps its locale, and the thread's
  // next page starts from it again.
  EXPECT_EQ(std::setlocale(LC_COLLATE, nullptr), collate);
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), ctype);
  EXPECT_EQ(Page(p, "#GetSortorder()"), collate + "\n");
  // Only a non-empty name is required here, so the test does not depend on which locale this
  // choice gives.
  EXPECT_NE(Page(p, "#SETSORTORDER .ACP\n#GetSortorder()"), "\n");
}

TEST(CmdUtil, SetSortorderOfAPageOnAnotherThreadLeavesThisOnesOrder) {
  TestPage p;
  const std::string collate = std::setlocale(LC_COLLATE, nullptr);
  // The choice must differ from the process's locale, or the last check would pass even if the
  // other thread's order leaked into this one. With "C.UTF-8" in force it takes "C".
  const std::string chosen = collate == "C.UTF-8" ? "C" : "C.UTF-8";
  std::string other;
  std::thread([&] {
    TestPage q;
    other = Page(q, "#SETSORTORDER " + chosen + "\n#GetSortorder()");
  }).join();
  EXPECT_EQ(other, chosen + "\n");
  EXPECT_EQ(Page(p, "#GetSortorder()"), collate + "\n");
}

TEST(CmdUtil, SleepPausesOnlyForPositiveSeconds) {
  TestPage p;
  auto start = std::chrono::steady_clock::now();
  Page(p, "#SLEEP 0\n#SLEEP -3\n#SLEEP x\n#SLEEP");
  // The limit lies below one second, so a single one-second pause by any of the four lines would
  // fail it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  start = std::chrono::steady_clock::now();
  Page(p, "#SLEEP 1");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST(CmdUtil, SrandSeedsAndZeroTakesTheTime) {
  TestPage p;
  std::string seeded = Page(p, "#SRAND(77)\n#RAND(32767)");
  // The first run has already drawn a number, so an equal result means that the seed restarts the
  // sequence.
  EXPECT_EQ(seeded, Page(p, "#SRAND(77)\n#RAND(32767)"));
  // Without a seed the time seeds it: two runs a second apart differ.
  std::string first = Page(p, "#SRAND()\n#RAND(32767) #RAND(32767) #RAND(32767)");
  // More than a second must pass for a seed counted in whole seconds to change. Three draws make a
  // chance match unlikely.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_NE(first, Page(p, "#SRAND(0)\n#RAND(32767) #RAND(32767) #RAND(32767)"));
}
