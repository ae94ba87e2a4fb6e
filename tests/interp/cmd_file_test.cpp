// #PREPDIR, #PREPFILE, #PREPINFOR and #FNSplit.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fake_host.h"

namespace {

const std::string kBad = "ERROR Chybn\xFD p\xF8\xEDkaz: ";

std::string Line(TestPage& p, const std::string& text) { return p.Run(text); }

// The names of a listing, in a set: the system's order is not fixed.
std::set<std::string> Names(TestPage& p, const std::string& command) {
  // #PREPDIR prints nothing itself, so the page holds just one line for each row of the table.
  std::string page = Line(p, command + "\n#DO(d)\n${d.NAME}\n#DONE(d)");
  std::set<std::string> names;
  // Each name ends with a line feed, so every search finds an end, and start reaches page.size()
  // after the last name.
  size_t start = 0;
  while (start < page.size()) {
    size_t end = page.find('\n', start);
    names.insert(page.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

class CmdFile : public ::testing::Test {
 protected:
  // The tests rely on this tree: three files, one of them without an extension, a.htm of exactly 5
  // bytes, and one subfolder. With the prefix set, a template can name them relative to the page's
  // directory, as in docs/a.htm.
  void SetUp() override {
    std::filesystem::create_directories(p.dir() + "docs/img");
    p.WriteFile("docs/a.htm", "12345");
    p.WriteFile("docs/b.txt", "x");
    p.WriteFile("docs/README", "r");
    p.g()->filePrefix = ZelStrDup(p.dir().c_str());
  }
  TestPage p;
};

}  // namespace

// F or f lists files; no letter, or another one such as x, lists folders. The pattern ignores
// case, a backslash parts folders as a slash does, and *.* also takes README, which has no dot.
// Without the final slash, docs is itself the name looked for, so the row is the folder and not
// its contents.
TEST_F(CmdFile, PrepdirListsFilesOrFoldersByPattern) {
  EXPECT_EQ(Names(p, "#PREPDIR(d, docs/, F)"), (std::set<std::string>{"README", "a.htm", "b.txt"}));
  EXPECT_EQ(Names(p, "#PREPDIR(d, docs/)"), (std::set<std::string>{"img"}));
  EXPECT_EQ(Names(p, "#PREPDIR(d, docs/*.HTM, f)"), (std::set<std::string>{"a.htm"}));
  EXPECT_EQ(Names(p, "#PREPDIR(d, 'docs\\*.*', F)"),
            (std::set<std::string>{"README", "a.htm", "b.txt"}));
  EXPECT_EQ(Names(p, "#PREPDIR(d, docs, x)"), (std::set<std::string>{"docs"}));
  EXPECT_EQ(p.Messages(), "");
}

TEST_F(CmdFile, PrepdirRowHoldsDateAndSize) {
  struct stat st;
  ASSERT_EQ(stat((p.dir() + "docs/a.htm").c_str(), &st), 0);
  struct tm tm;
  // The expected date is built from the file's own modification time in local time, so the test
  // depends neither on the clock nor on the zone.
  localtime_r(&st.st_mtime, &tm);
  char date[64];
  std::snprintf(date, sizeof date, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  EXPECT_EQ(Line(p, "#PREPDIR(d, docs/a.htm, F)\n$d.NAME|$d.DATE|$d.SIZE|#GetIndex(d)"),
            "a.htm|" + std::string(date) + "|5|0\n");
}

// An empty path is no error: it gives a single row named "/" whose date and size are empty.
TEST_F(CmdFile, PrepdirOfEmptyPathListsTheRoot) {
  EXPECT_EQ(Line(p, "#PREPDIR(d, '')\n#DO(d)\n[$d.NAME|$d.DATE|$d.SIZE]\n#DONE(d)"), "[/||]\n");
}

TEST_F(CmdFile, PrepdirOfMissingOrRefusedFolderSetsError) {
  EXPECT_EQ(Line(p, "#PREPDIR(d, nosuch/, F)\n$Error\n#DO(d)\nrow\n#DONE(d)"), "File not found\n");
  // The list is ended by a null pointer, hence two slots for one entry. As docs/ does not lie
  // under /nowhere/, it is refused with the same text as a missing folder. Error is undefined
  // first so that the text cannot be left over from the first page.
  p.g()->allowedDirs = static_cast<char**>(std::calloc(2, sizeof(char*)));
  p.g()->allowedDirs[0] = ZelStrDup("/nowhere/");
  EXPECT_EQ(Line(p, "#UNDEF Error\n#PREPDIR(d, docs/, F)\n$Error\n#DO(d)\nrow\n#DONE(d)"),
            "File not found\n");
}

// The second listing finds nothing, yet the row of the first must be gone, both from $d.NAME and
// from the loop.
TEST_F(CmdFile, PrepdirEmptiesTheTableFirst) {
  EXPECT_EQ(Line(p,
                 "#PREPDIR(d, docs/a.htm, F)\n#PREPDIR(d, docs/none, "
                 "F)\n[$d.NAME]\n#DO(d)\nrow\n#DONE(d)"),
            "[]\n");
}

TEST_F(CmdFile, BadCommandsReportTheLine) {
  struct Case {
    const char* line;
    const char* prefix;
  } cases[] = {
      {"#PREPDIR(, docs/)", "CmdPrepdir: "},
      {"#PREPDIR(d)", "CmdPrepdir: "},
      {"#PREPFILE(f, '')", "CmdPrepfile: "},
      {"#PREPFILE(f)", "CmdPrepfile: "},
      {"#PREPINFOR(r, x.txt)", "CmdPrepinfor: "},
      {"#PREPINFOR(r, x.txt, '')", "CmdPrepinfor: "},
      {"#FNSplit()", "FNSplit: "},
      {"#TODATE()", "CmdTodate: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case gets a page of its own, as messages gather in a page and the comparison below
    // covers the whole text.
    TestPage q;
    EXPECT_EQ(Line(q, c.line), "");
    EXPECT_EQ(q.Messages(), c.prefix + kBad + c.line + "\n");
  }
}

// Spaces, carriage returns and control characters are cut from the end of a line, while leading
// spaces and inner tabs stay: "  a  \r" becomes 3 characters. The 10005 letters split into rows of
// 9999 and 6, and the last line counts without a line feed.
TEST_F(CmdFile, PrepfileTrimsLineEndsAndSplitsLongLines) {
  p.WriteFile("x.txt", "  a  \r\n\nb\tc \x01\n" + std::string(10005, 'L') + "\nend");
  EXPECT_EQ(Line(p, "#PREPFILE(f, x.txt)\n#DO(f)\n[#STRLEN('${f.LINE}')]\n#DONE(f)"),
            "[3]\n[0]\n[3]\n[9999]\n[6]\n[3]\n");
  // The first 15 characters cover the three short lines: 6 + 3 + 6.
  EXPECT_EQ(Line(p, "#PREPFILE(f, x.txt)\n#DO(f)\n[${f.LINE}]\n#DONE(f)").substr(0, 15),
            "[  a]\n[]\n[b\tc]\n");
}

TEST_F(CmdFile, PrepfileOfMissingFileOrFolderSetsError) {
  EXPECT_EQ(Line(p, "#PREPFILE(f, none.txt)\n$Error\n#DO(f)\nrow\n#DONE(f)"), "File not found\n");
  EXPECT_EQ(Line(p, "#UNDEF Error\n#PREPFILE(f, docs)\n$Error"), "File not found\n");
}

// The first two fields are Fld1 and Fld2; each further key gets a ProfN column in the order of its
// first appearance. Keys match without regard to case, so Year:2000 lands in Prof2 beside
// year:1999, and the cell keeps the whole field, key included. The second record has no author, so
// its Prof1 is empty.
TEST_F(CmdFile, PrepinforFixedAndNamedFields) {
  p.WriteFile("recs.txt", "1;Smith;author:Jones;year:1999\n2;Brown;Year:2000;lang:cz\n");
  std::string page = Line(p,
                          "#PREPINFOR(r, recs.txt, 2)\n"
                          "${r.Name.Prof1},${r.Name.Prof2},${r.Name.Prof3}|${r.VarFlds}\n"
                          "#DO(r)\n"
                          "[${r.Fld1}|${r.Fld2}|${r.Prof1}|${r.Prof2}|${r.Prof3}]\n"
                          "#DONE(r)");
  EXPECT_EQ(page,
            "author,year,lang|Prof1,Prof2,Prof3\n"
            "[1|Smith|author:Jones|year:1999|]\n"
            "[2|Brown||Year:2000|lang:cz]\n");
}

// Quotes protect the semicolon in 'a;b', and the empty field between two semicolons is skipped, so
// c comes next. A fixed count of 0 acts as 1. Both k fields share one column, where k:2 replaces
// k:1, and a field without a colon is its own key. The blank line still makes a row. A count of
// 500 leaves no field to be named, so VarFlds is empty.
TEST_F(CmdFile, PrepinforQuotedFieldsLaterKeyWinsAndFixedIsClamped) {
  p.WriteFile("q.txt", "'a;b';;c;k:1;k:2;bare\n   \n");
  EXPECT_EQ(Line(p,
                 "#PREPINFOR(r, q.txt, 0)\n${r.VarFlds}|${r.Name.Prof3}\n#DO(r)\n"
                 "[${r.Fld1}|${r.Prof1}|${r.Prof2}|${r.Prof3}|${r.Fld2}]\n#DONE(r)"),
            "Prof1,Prof2,Prof3|bare\n[a;b|c|k:2|bare|]\n[||||]\n");
  EXPECT_EQ(Line(p,
                 "#PREPINFOR(r, q.txt, "
                 "500)\n[${r.VarFlds}]\n#DO(r)\n[${r.Fld1}|${r.Fld2}|${r.Fld200}]\n#DONE(r)"),
            "[]\n[a;b|c|]\n[||]\n");
}

TEST_F(CmdFile, PrepinforReadsAtMost199FieldsOfARecord) {
  std::string record = "f";
  // The record has 251 fields, f and k0 to k249, of which the 199 read end at k197.
  for (int i = 0; i < 250; ++i) record += ";k" + std::to_string(i) + ":v";
  p.WriteFile("wide.txt", record + "\n");
  std::string page =
      Line(p, "#PREPINFOR(r, wide.txt, 1)\n${r.Name.Prof198}|[${r.Name.Prof199}]|${r.Prof198}");
  // 199 fields are read: 1 fixed and 198 named.
  EXPECT_EQ(page, "k197|[]|k197:v\n");
  // With 195 fixed fields, f and k0 to k193 are fixed, which leaves k194 to k197 as Prof1 to
  // Prof4.
  std::string fixed =
      Line(p, "#PREPINFOR(r, wide.txt, 195)\n${r.Name.Prof4}|${r.VarFlds}|${r.Prof4}");
  EXPECT_EQ(fixed, "k197|Prof1,Prof2,Prof3,Prof4|k197:v\n");
}

TEST_F(CmdFile, PrepinforOfMissingFileSetsErrorAndLeavesNoColumns) {
  EXPECT_EQ(Line(p, "#PREPINFOR(r, none.txt, 2)\n$Error\n#DO(r)\nrow\n#DONE(r)"),
            "File not found\n");
}

// The parts are drive, path, name and extension. The extension starts at the last dot behind the
// last slash, so /a.b/c has none and x.tar.gz gives .gz.
TEST(CmdFNSplit, SplitsPathIntoNamedSymbols) {
  struct Case {
    const char* line;
    const char* parts;
  } cases[] = {
      {"#FNSplit('c:\\web\\docs\\index.htm', d, p, n, e)", "c:|\\web\\docs\\|index|.htm"},
      {"#FNSplit(readme, d, p, n, e)", "||readme|"},
      {"#FNSplit(/a.b/c, d, p, n, e)", "|/a.b/|c|"},
      {"#FNSplit(x.tar.gz, d, p, n, e)", "||x.tar|.gz"},
      {"#FNSplit(c:x, d, p, n, e)", "c:||x|"},
      {"#FNSplit(a/b.c, d, p)", "|a/|old|old"},
      {"#FNSplit(a/b.c, d, $$p, $$n, $$e)", "|a/|b|.c"},
      // Tables end behind their last parameter: shorter calls read no further.
      {"#FNSplit(a/b.c)", "old|old|old|old"},
      {"#FNSplit(a/b.c, d)", "|old|old|old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TestPage q;
    // Starting every target as "old" tells a part that was written as empty from one the call did
    // not touch.
    for (const char* s : {"d", "p", "n", "e"}) TabSymbAdd(q.g(), s, "old", 0);
    EXPECT_EQ(Line(q, std::string(c.line) + "\n$d|$p|$n|$e"), std::string(c.parts) + "\n");
  }
}

// $$target is resolved to its value, so the drive goes to drv, whereas $$p, $$n and $$e in the
// table above write to p, n and e themselves. The name of 300 letters is cut to 255.
TEST(CmdFNSplit, DriveTargetIsResolvedAndPartsAreCut) {
  TestPage q;
  TabSymbAdd(q.g(), "target", "drv", 0);
  EXPECT_EQ(
      Line(q, "#FNSplit(z:/" + std::string(300, 'n') + ".e, $$target, p, n, e)\n$drv|#STRLEN($n)"),
      "z:|255\n");
}

TEST_F(CmdFile, BinaryFilesAreReadWithoutFaults) {
  std::string bytes;
  // 7919 is odd, so each run of 256 bytes holds every byte value once, zero and line feed
  // included. 60000 bytes have 234 full runs and thus over 200 line ends. The long runs of
  // semicolons and quotes added below strain the field splitting.
  for (int i = 0; i < 60000; ++i) bytes += char((i * 7919) % 256);
  bytes += std::string(25000, ';') + "\n" + std::string(25000, '\'');
  p.WriteFile("bin.dat", bytes);
  std::string page =
      Line(p,
           "#PREPFILE(f, bin.dat)\n#PREPINFOR(r, bin.dat, 3)\n"
           "#GetCfgValue(" +
               p.dir() + "bin.dat)\n#GetCfgValue(" + p.dir() + "bin.dat, x, y, d)\nend");
  // The last line shows that the page ran on behind all four commands.
  EXPECT_EQ(page.substr(page.size() - 4), "end\n");
  EXPECT_EQ(p.Messages().find("Catched"), std::string::npos) << p.Messages();
  RepeatTab* f = TabRepeatFind(p.g(), "f");
  RepeatTab* r = TabRepeatFind(p.g(), "r");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_GT(f->rowCount, 200);
  // Both commands must cut the file into the same rows, overlong lines included.
  EXPECT_EQ(f->rowCount, r->rowCount);
}
