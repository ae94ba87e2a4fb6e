// Symbols, templates, repeat tables and file names of the context record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "interp.h"

namespace {

// Collects one cell of each row up to the null row that ends the table. A null cell becomes
// "<null>" so that it can be told from an empty string, and null rows give an empty vector.
std::vector<std::string> Column(char*** rows, int column) {
  std::vector<std::string> out;
  for (int r = 0; rows && rows[r]; ++r)
    out.emplace_back(rows[r][column] ? rows[r][column] : "<null>");
  return out;
}

}  // namespace

TEST(TabSymb, NamesAreCaseInsensitiveAndEmptyCountsAsUndefined) {
  TestPage p;
  TabSymbAdd(p.g(), "abc", "1", 0);
  EXPECT_STREQ(TabSymbGet(p.g(), "ABC", "d"), "1");
  TabSymbAdd(p.g(), "Abc", nullptr, 0);
  EXPECT_STREQ(TabSymbGet(p.g(), "abc", "d"), "d");
  TabSymbAdd(p.g(), "abc", "", 0);
  EXPECT_STREQ(TabSymbGet(p.g(), "abc", "d"), "d");
  EXPECT_STREQ(TabSymbGet(p.g(), "", "d"), "d");
  EXPECT_STREQ(TabSymbGet(p.g(), nullptr, "d"), "d");
}

TEST(TabSymb, ConstantsKeepTheirValue) {
  TestPage p;
  // The last argument 1 makes the symbol a constant. Neither a new value under the name in another
  // case nor a null, which would clear an ordinary symbol, may change it afterwards.
  TabSymbAdd(p.g(), "x", "1", 1);
  TabSymbAdd(p.g(), "X", "2", 0);
  TabSymbAdd(p.g(), "x", nullptr, 0);
  EXPECT_STREQ(TabSymbGet(p.g(), "x", nullptr), "1");
}

// A new value may be shorter than the old one, equal to it, longer, or a
// part of the old value itself.
TEST(TabSymb, NewValueReplacesTheOldWhateverItsLengthOrSource) {
  TestPage p;
  TabSymbAdd(p.g(), "v", "abcdef", 0);
  // The new value points into the stored one, two characters on. It has to be read before the old
  // text is released or overwritten, or "cdef" would be lost.
  TabSymbAdd(p.g(), "v", TabSymbGet(p.g(), "v", nullptr) + 2, 0);
  EXPECT_STREQ(TabSymbGet(p.g(), "v", nullptr), "cdef");
  // Here source and stored value are the same pointer, and only the constant flag changes.
  TabSymbAdd(p.g(), "v", TabSymbGet(p.g(), "v", nullptr), 1);
  EXPECT_STREQ(TabSymbGet(p.g(), "v", nullptr), "cdef");
  TabSymbAdd(p.g(), "v", "longer than before", 0);  // a constant now
  EXPECT_STREQ(TabSymbGet(p.g(), "v", nullptr), "cdef");
  TabSymbAdd(p.g(), "w", "ab", 0);
  TabSymbAdd(p.g(), "w", "longer than before", 0);
  EXPECT_STREQ(TabSymbGet(p.g(), "w", nullptr), "longer than before");
  TabSymbAdd(p.g(), "w", "", 0);
  EXPECT_STREQ(TabSymbGet(p.g(), "w", "d"), "d");
  // A symbol that was emptied must take a new value again.
  TabSymbAdd(p.g(), "w", "x", 0);
  EXPECT_STREQ(TabSymbGet(p.g(), "w", nullptr), "x");
}

// Look-ups remember where a name led. Whatever was looked up before (the
// name undefined, cleared, in another case, or pushed out by many others),
// every look-up must answer what the table holds: here checked against a
// plain map after every step.
TEST(TabSymb, LookUpsAnswerWhatTheTableHoldsWhateverWasLookedUpBefore) {
  TestPage p;
  std::map<std::string, std::string> model;  // upper-case name -> value
  auto upper = [](std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // The names have lengths around 8, 16 and 24 characters, and some differ in their last character
  // only, so a look-up that compares just part of a name would give a wrong answer. "DOC.title"
  // and "doc.TITLE" are one symbol written in two ways.
  std::vector<std::string> names = {"a", "B", "ab", "abc", "abcd", "abcde", "abcdefg", "abcdefgh",
                                    "abcdefghi", "abcdefghijklmnop", "abcdefghijklmnoq",
                                    "abcdefghijklmnopq", "abcdefghijklmnopqrstuvw",
                                    "abcdefghijklmnopqrstuvx", "abcdefghijklmnopqrstuvwx",
                                    "DOC.title", "doc.TITLE", "x.1", "x.2"};
  // Enough further names to push earlier look-ups out of what is remembered.
  for (int i = 0; i < 300; ++i) names.push_back("n" + std::to_string(i));
  auto check = [&](const std::string& name) {
    auto found = model.find(upper(name));
    // A name missing from the model and one with an empty value both have to give the default.
    const char* want = found == model.end() || found->second.empty() ? "-" : found->second.c_str();
    EXPECT_STREQ(TabSymbGet(p.g(), name.c_str(), "-"), want) << name;
  };
  for (const std::string& name : names) check(name);  // undefined, remembered as such
  // Defines every second name and then also asks for its neighbour. "DOC.title" at index 15 is
  // still undefined when it is asked for at step 14; step 16 defines it as "doc.TITLE", so the
  // full check after the loop must find "v16" under both spellings.
  for (size_t i = 0; i < names.size(); i += 2) {
    std::string value = "v" + std::to_string(i);
    TabSymbAdd(p.g(), names[i].c_str(), value.c_str(), 0);
    model[upper(names[i])] = value;
    check(names[i]);
    check(names[(i + 1) % names.size()]);
  }
  for (const std::string& name : names) check(name);
  // Clears every third name, defined or not. Index 15 is among them, which clears "doc.TITLE" as
  // well, since the model's key is the same.
  for (size_t i = 0; i < names.size(); i += 3) {
    TabSymbAdd(p.g(), upper(names[i]).c_str(), nullptr, 0);  // cleared in another case
    model[upper(names[i])] = "";
  }
  // The index is unsigned, so it is compared with 0 before it is decremented; the body sees the
  // last index down to 0.
  for (size_t i = names.size(); i-- > 0;) check(names[i]);
  for (const std::string& name : names) check(upper(name));
}

// A record's symbols are cut from blocks of its table's arena: many of
// them, of every size (one larger than a block), keep their values through
// redefinitions, and the table is walked in the order a table of single
// nodes is (#DUMP ALL shows it).
TEST(TabSymb, ManySymbolsOfEverySizeKeepTheirValuesAndTheWalkOrder) {
  TestPage p;
  // The comparison table: it receives the same keys in the same order as the record's table, and
  // both are walked at the end.
  ZelHash* plain = ZelHashNew(5000, 0, 99);
  std::map<std::string, std::string> model;
  auto valueOf = [](int i, int round) {
    // Lengths run from 0 to 299: symbol 10 gets 370 % 300 = 70 characters, symbol 300 none. The
    // second round repeats the length with b instead of a.
    return i == 7 ? std::string(40000, 'L') : std::string(size_t(i * 37 % 300), char('a' + round));
  };
  // The first round defines all 3000 symbols, the second redefines the even ones only. Symbol 7
  // with its long value is odd and keeps it while its neighbours change.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 3000; i += round + 1) {
      const std::string name = "Sym" + std::to_string(i);
      const std::string value = valueOf(i, round);
      TabSymbAdd(p.g(), name.c_str(), value.c_str(), 0);
      std::string key = name;
      for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
      // Keys go in only once and in upper case, the form in which the record's table holds them. A
      // redefinition in the second round must therefore not move a symbol in the walk. The
      // insertion returns the table to go on with, so the result has to be assigned.
      if (!round) plain = ZelHashInsertItem(plain, key.c_str(), nullptr);
      model[name] = value;
    }
  for (const auto& [name, value] : model)
    EXPECT_STREQ(TabSymbGet(p.g(), name.c_str(), ""), value.c_str()) << name;
  std::vector<std::string> walked, expected;
  // The callback captures nothing; the vector reaches it through the last argument.
  ZelHashForEach(
      p.g()->symbTable,
      [](const char* key, void*, void* to) {
        static_cast<std::vector<std::string>*>(to)->push_back(key);
      },
      &walked);
  ZelHashForEach(
      plain,
      [](const char* key, void*, void* to) {
        static_cast<std::vector<std::string>*>(to)->push_back(key);
      },
      &expected);
  EXPECT_EQ(walked, expected);
  ZelHashFree(plain, nullptr, nullptr);
}

TEST(TabSymb, OverlongNamesAreRefusedWithTheAllocationMessage) {
  TestPage p;
  // 127 characters is the longest name accepted; one more is refused and reported, and nothing is
  // stored under it. The later look-up adds no message of its own.
  std::string longName(128, 'n');
  TabSymbAdd(p.g(), longName.c_str(), "v", 0);
  EXPECT_EQ(TabSymbGet(p.g(), longName.c_str(), nullptr), nullptr);
  EXPECT_EQ(p.Messages(), "TabSymbAdd: ERROR Chyba pri alokaci pameti\n");
  std::string longest(127, 'n');
  TabSymbAdd(p.g(), longest.c_str(), "v", 0);
  EXPECT_STREQ(TabSymbGet(p.g(), longest.c_str(), nullptr), "v");
}

TEST(GlobalData, ChildGetsNonEmptySymbolsAndSettingsButNoTables) {
  GlobalData* parent = GlobalDataInit(nullptr);
  parent->maxWhile = 7;
  parent->templDir = ZelStrDup("dir/");
  TabSymbAdd(parent, "full", "v", 1);
  TabSymbAdd(parent, "empty", "", 0);
  RepeatTab* t = TabRepeatGetEmpty(parent, "T");
  ASSERT_NE(t, nullptr);
  GlobalData* child = GlobalDataInit(parent);
  EXPECT_EQ(child->maxWhile, 7);
  EXPECT_STREQ(child->templDir, "dir/");
  // The child needs its own copy of the path, because both records are freed separately below.
  EXPECT_NE(child->templDir, parent->templDir);
  EXPECT_STREQ(TabSymbGet(child, "full", nullptr), "v");
  TabSymbAdd(child, "full", "changed", 0);  // still a constant
  EXPECT_STREQ(TabSymbGet(child, "full", nullptr), "v");
  // Searched in the table itself, under the upper-case key, because TabSymbGet answers alike for
  // an empty symbol and a missing one.
  EXPECT_EQ(ZelHashFind(child->symbTable, "EMPTY"), nullptr);
  EXPECT_EQ(TabRepeatFind(child, "T"), nullptr);
  // GlobalDataFree releases what the record holds; the record itself still has to be freed after
  // it.
  for (GlobalData* g : {child, parent}) {
    GlobalDataFree(g);
    std::free(g);
  }
}

TEST(TabTempl, BackslashJoinsLinesAndCrLfBecomesLf) {
  TestPage p;
  // The backslash and its line feed become two blanks, which gives "a  b". A carriage return is
  // dropped only before a line feed, so the one at the end of the file stays.
  p.WriteFile("a.hts", "a\\\nb\r\nc\r");
  ZelList* lines = TabTemplAdd(p.g(), "a.hts");
  ASSERT_NE(lines, nullptr);
  std::vector<std::string> got;
  for (int32_t at = ZelListFirst(lines); at >= 0;)
    got.emplace_back(static_cast<char*>(ZelListNext(lines, &at)));
  EXPECT_EQ(got, (std::vector<std::string>{"a  b", "c\r"}));
  // Template names ignore case too, and TabTemplGetOrAdd returns the list already loaded instead
  // of reading the file again.
  EXPECT_EQ(TabTemplGet(p.g(), "A.HTS"), lines);
  EXPECT_EQ(TabTemplGetOrAdd(p.g(), "a.hts"), lines);
}

TEST(TabTempl, FinalLineFeedGivesAnEmptyLastLine) {
  TestPage p;
  p.WriteFile("b.hts", "x\ny\n");
  ZelList* lines = TabTemplAdd(p.g(), "b.hts");
  ASSERT_NE(lines, nullptr);
  // The lines are x, y and the empty one behind the last line feed.
  EXPECT_EQ(lines->count, 3);
}

TEST(TabTempl, RelativePathsMissingFilesAndFoldersLoadNothing) {
  TestPage p;
  EXPECT_EQ(TabTemplAdd(p.g(), "../x.hts"), nullptr);
  EXPECT_EQ(p.Messages(), "ERROR TabTemplAdd: Relative path is not accepted\n");
  // Cleared so that the last check covers the two loads that must fail without a message.
  p.host().messages.clear();
  EXPECT_EQ(TabTemplAdd(p.g(), "missing.hts"), nullptr);
  EXPECT_EQ(TabTemplAdd(p.g(), ""), nullptr);  // the folder itself
  EXPECT_EQ(p.Messages(), "");
}

TEST(TabTempl, TemplateBoxSymbolOverridesTemplDir) {
  TestPage p;
  p.WriteFile("box.hts", "boxed");
  std::string dir = p.dir();
  std::free(p.g()->templDir);
  // This folder does not exist, so the template can be found only through the symbol, whose name
  // includes the dollar sign.
  p.g()->templDir = ZelStrDup("/nonexistent/");
  TabSymbAdd(p.g(), "$TemplateBox", dir.c_str(), 0);
  EXPECT_NE(TabTemplAdd(p.g(), "box.hts"), nullptr);
}

namespace {

// The lines a fresh record of the folder loads for the template.
std::string LoadInNewRecord(GlobalData* like, const char* name);

}  // namespace

// The template folder is a link that is pointed elsewhere between pages:
// each page reads the folder the link names now, and a file that lies
// outside it (a link into the folder named before) is refused.
TEST(TabTempl, TemplateFolderLinkPointedElsewhereIsResolvedAnew) {
  TestPage p;
  namespace fs = std::filesystem;
  fs::create_directories(p.dir() + "a");
  fs::create_directories(p.dir() + "b");
  fs::create_directories(p.dir() + "c");
  p.WriteFile("a/t.hts", "A");
  p.WriteFile("b/t.hts", "B");
  // The link's target is relative to folder c, so it leads to the file in a.
  fs::create_symlink("../a/t.hts", p.dir() + "c/t.hts");
  fs::create_directory_symlink("a", p.dir() + "box");
  std::free(p.g()->templDir);
  p.g()->templDir = ZelStrDup((p.dir() + "box/").c_str());
  auto pointTo = [&](const char* target) {
    // Removes the link itself, not the folder it points to.
    fs::remove(p.dir() + "box");
    fs::create_directory_symlink(target, p.dir() + "box");
  };
  EXPECT_EQ(LoadInNewRecord(p.g(), "t.hts"), "A|");
  pointTo("b");
  EXPECT_EQ(LoadInNewRecord(p.g(), "t.hts"), "B|");
  pointTo("a");
  EXPECT_EQ(LoadInNewRecord(p.g(), "t.hts"), "A|");
  // The folder now resolves to c, but its t.hts resolves into a and so lies outside the template
  // folder.
  pointTo("c");  // its t.hts is a's
  EXPECT_EQ(LoadInNewRecord(p.g(), "t.hts"), "<none>");
}

namespace {

// The lines a fresh record of the folder loads for the template.
std::string LoadInNewRecord(GlobalData* like, const char* name) {
  // The new record takes the template folder from the given one but has no templates loaded, so
  // the load has to go to the file or to what records share. It is freed on return.
  GlobalDataPtr record(GlobalDataInit(like));
  ZelList* lines = TabTemplAdd(record.get(), name);
  if (!lines) return "<none>";
  std::string got;
  // The bar after each line makes empty lines visible: "longer\n" gives "longer||".
  for (int32_t at = ZelListFirst(lines); at >= 0;)
    got += std::string(static_cast<char*>(ZelListNext(lines, &at))) + "|";
  return got;
}

// Sets the file's modification time well into the past, as a template that
// was edited long before it is served.
void Age(const std::string& path) {
  // The two entries are the access time and the modification time, both 100 seconds back.
  timespec times[2] = {{std::time(nullptr) - 100, 0}, {std::time(nullptr) - 100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// Records share the files they read: each change below comes right after a
// page read the old text and must be seen by the next record.
TEST(TabTempl, ChangedTemplateIsReadAgainByTheNextRecord) {
  struct Case {
    const char* what;
    bool settled;  // the file was last changed long before the first page
    std::function<void(TestPage&, const std::string& path)> change;
    const char* after;
  };
  // "old\nB", "new\nB", "mod\nB" and "old\nC" are all five bytes long, so in these cases the size
  // does not show the change. Where Age is called again, the modification time is put back to
  // about what it was as well.
  const Case cases[] = {
      {"same size, rewritten within the clock tick of the last write", false,
       [](TestPage& p, const std::string&) { p.WriteFile("t.hts", "new\nB"); }, "new|B|"},
      {"same size, rewritten", true,
       [](TestPage& p, const std::string&) { p.WriteFile("t.hts", "new\nB"); }, "new|B|"},
      {"same size, times put back", true,
       [](TestPage& p, const std::string& path) {
         p.WriteFile("t.hts", "mod\nB");
         Age(path);
       },
       "mod|B|"},
      {"other size", true,
       [](TestPage& p, const std::string&) { p.WriteFile("t.hts", "longer\n"); }, "longer||"},
      {"replaced by rename", true,
       [](TestPage& p, const std::string& path) {
         p.WriteFile("u.hts", "old\nC");
         Age(p.dir() + "u.hts");
         std::filesystem::rename(p.dir() + "u.hts", path);
       },
       "old|C|"},
      {"removed", true, [](TestPage&, const std::string& path) { std::filesystem::remove(path); },
       "<none>"},
      {"became a folder", true,
       [](TestPage&, const std::string& path) {
         // The file has to go first, since a folder cannot be created under a name that is taken.
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       },
       "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPage p;
    std::string path = p.dir() + "t.hts";
    p.WriteFile("t.hts", "old\nB");
    if (c.settled) Age(path);
    // Twice: the second load comes from the cache of a settled file.
    EXPECT_EQ(LoadInNewRecord(p.g(), "t.hts"), "old|B|");
    EXPECT_EQ(LoadInNewRecord(p.g(), "t.hts"), "old|B|");
    c.change(p, path);
    EXPECT_EQ(LoadInNewRecord(p.g(), "t.hts"), c.after);
    // A template that is gone or has become a folder is no reason for a message either.
    EXPECT_EQ(p.Messages(), "");
  }
}

TEST(TabRepeat, GetEmptyReusesTheTableAndClearsItsColumnSymbols) {
  TestPage p;
  RepeatTab* t = TabRepeatGetEmpty(p.g(), "w");
  // Three names and the null that ends the list, which calloc supplies. The names belong to the
  // cells from index 1 on: "col" takes the token in cell 1, not the null in cell 0.
  t->colNames = static_cast<char**>(std::calloc(4, sizeof(char*)));
  t->colNames[0] = ZelStrDup("col");
  t->colNames[1] = ZelStrDup("kind");
  t->colNames[2] = ZelStrDup("third");
  t->rows = TabRepeatValParse(p.g(), "w", "a b", " ", "T");
  t->rowCount = 2;
  TabRepeatSetRow(p.g(), t->colNames, t->rows[0]);
  EXPECT_STREQ(TabSymbGet(p.g(), "col", nullptr), "a");
  // The same table comes back under the name in another case, emptied. Its column symbols go too,
  // or $col would still show a value from the old row.
  EXPECT_EQ(TabRepeatGetEmpty(p.g(), "W"), t);
  EXPECT_EQ(t->colNames, nullptr);
  EXPECT_EQ(t->rows, nullptr);
  EXPECT_EQ(TabSymbGet(p.g(), "col", nullptr), nullptr);
}

TEST(TabRepeat, ListGrowsBeyondItsFirstHundredTables) {
  TestPage p;
  for (int i = 0; i < 250; ++i) {
    std::string name = "t";
    name += std::to_string(i);
    ASSERT_NE(TabRepeatGetEmpty(p.g(), name.c_str()), nullptr);
  }
  // The last table must be found after the list has grown, again in any case.
  EXPECT_NE(TabRepeatFind(p.g(), "T249"), nullptr);
  EXPECT_EQ(p.Messages(), "");
}

namespace {

// Fills t with columns k and v and three rows, the second without a v;
// stops at the first step that fails.
bool FillThreeRows(GlobalData* g) {
  // Each step that can fail is checked, because the test with failing allocations below stops this
  // function at different points. Publish is reached only when every row is complete.
  RepeatTabBuilder build(TabRepeatGetEmpty(g, "t"));
  if (!build.Columns({"k", "v"})) return false;
  const char* rows[][2] = {{"a", "1"}, {"b", nullptr}, {"c", "3"}};
  for (auto& values : rows) {
    char** row = build.AddRow();
    if (!row || !build.Set(row, 0, values[0]) || !build.Set(row, 1, values[1])) return false;
  }
  build.Publish(g);
  return true;
}

}  // namespace

TEST(RepeatTabBuilder, FilledTableIsShownAndRunByDo) {
  TestPage p;
  ASSERT_TRUE(FillThreeRows(p.g()));
  EXPECT_EQ(TabRepeatFind(p.g(), "t")->rowCount, 3);
  // Outside the loop the symbols show the first row. In the second row v is null and has to come
  // out empty, not as the 1 left from the row before.
  EXPECT_EQ(p.Run("$k/$v\n#DO(t)\n$k=$v\n#DONE(t)"), "a/1\na=1\nb=\nc=3\n");
}

TEST(RepeatTabBuilder, FailureAtAnyStepLeavesATableTheLoopAndTheRecordCanUse) {
  for (uint64_t n = 1; n <= 12; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    TestPage p;
    // Makes the n-th allocation from here fail. If filling needs fewer than n, the failure stays
    // pending and the fill has to succeed.
    ZelAllocFailAt(n);
    bool filled = FillThreeRows(p.g());
    bool failed = !ZelAllocFailPending();
    // Switched off before the page runs, so that the page does not meet a failure meant for the
    // filling.
    ZelAllocFailAt(0);
    EXPECT_EQ(filled, !failed);
    std::string page = p.Run("#DO(t)\n[$k]\n#DONE(t)");
    // How many rows survive depends on the step that failed, so only the upper limit of three rows
    // is checked.
    EXPECT_LE(page.size(), std::string("[a]\n[b]\n[c]\n").size());
  }
}

TEST(TabRepeat, ValParseModes) {
  struct Case {
    const char* text;
    const char* delimiters;
    const char* mode;
    std::vector<std::string> tokens;
    std::vector<std::string> kinds;
  };
  // C keeps empty tokens and gives one for an empty text, while T drops them and gives none; X
  // behaves like T here. Q honours quotes and doubled quotes, and H also returns the separators as
  // rows and names the kind of each piece. The modes are accepted in either case.
  const std::vector<Case> cases = {
      {"a {hl_on}b{hl_of} c",
       " ",
       "H",
       {"a", " ", "", "b", "", " ", "c"},
       {"TEXT", "SEPARATOR", "TEXT", "HLTEXT", "TEXT", "SEPARATOR", "TEXT"}},
      {"a,,b,", ",", "C", {"a", "", "b", ""}, {}},
      {"", ",", "c", {""}, {}},
      {"a,,b,", ",", "X", {"a", "b"}, {}},
      {",,a  b,,", ", ", "TOKEN", {"a", "b"}, {}},
      {"", ",", "T", {}, {}},
      {"x, \"a\"\"b\", y", ",", "Q", {"x", "a\"b", " y"}, {}},
      {"'open", ";", "q", {"open"}, {}},
      {"", " ", "h", {""}, {"TEXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + ": " + c.text);
    TestPage p;
    char*** rows = TabRepeatValParse(p.g(), "t", c.text, c.delimiters, c.mode);
    EXPECT_EQ(Column(rows, 1), c.tokens);
    // An empty list of kinds means that they are not compared for this mode.
    if (!c.kinds.empty()) {
      EXPECT_EQ(Column(rows, 2), c.kinds);
    }
    // Cells 0 and 3 are null in every mode; the token is in cell 1.
    for (int r = 0; rows && rows[r]; ++r) {
      EXPECT_EQ(rows[r][0], nullptr);
      EXPECT_EQ(rows[r][3], nullptr);
    }
    TabRepeatFreeRows(rows);
  }
}

TEST(QuotedToken, QuotesDoubledQuotesAndBlanks) {
  const char* text = "x, \"a\"\"b\", y";
  const char* cursor = text;
  std::vector<std::string> tokens;
  // The cursor moves through the text while each token comes back as a string of its own to be
  // freed. After the last token the call returns null and leaves the cursor null.
  while (char* token = QuotedToken(&cursor, ",")) {
    tokens.emplace_back(token);
    std::free(token);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"x", "a\"b", " y"}));
  EXPECT_EQ(cursor, nullptr);
  const char* semicolons = "a;;b";
  cursor = semicolons;
  tokens.clear();
  // With null delimiters the semicolon separates, and the empty token between two of them is kept.
  while (char* token = QuotedToken(&cursor, nullptr)) {
    tokens.emplace_back(token);
    std::free(token);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "", "b"}));
}

TEST(ResolveFileName, PrefixAllowedFoldersAndBackslashes) {
  struct Case {
    const char* prefix;
    std::vector<const char*> allowed;  // empty vector with useAllowed: refuse all
    bool useAllowed;
    const char* name;
    const char* expected;
  };
  // The allowed folder is compared with the start of the path, but "c:/data/../etc/passwd" is
  // refused although it starts with "c:/data/". Refusal, a null name and an empty name give the
  // same marker text.
  const std::vector<Case> cases = {
      {nullptr, {}, false, "c:\\data\\x.txt", "c:/data/x.txt"},
      {nullptr, {"c:/data/"}, true, "c:/other/x", "~~No Filename~~"},
      {nullptr, {"c:/data/"}, true, "c:/data/x", "c:/data/x"},
      {nullptr, {"c:/data/"}, true, "c:/data/../etc/passwd", "~~No Filename~~"},
      {nullptr, {}, true, "c:/data/x", "~~No Filename~~"},
      {"base/", {}, false, "f", "base/f"},
      {nullptr, {}, false, nullptr, "~~No Filename~~"},
      {nullptr, {}, false, "", "~~No Filename~~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    TestPage p;
    p.g()->filePrefix = ZelStrDup(c.prefix);
    if (c.useAllowed) {
      // One entry more than there are folders, left null as the end of the list. With no folders
      // the list holds just that end and allows nothing, whereas a record without a list sets no
      // limit.
      p.g()->allowedDirs = static_cast<char**>(std::calloc(c.allowed.size() + 1, sizeof(char*)));
      for (size_t i = 0; i < c.allowed.size(); ++i) p.g()->allowedDirs[i] = ZelStrDup(c.allowed[i]);
    }
    char* path = ResolveFileName(p.g(), c.name);
    EXPECT_STREQ(path, c.expected);
    std::free(path);
  }
  TestPage p;
  std::string huge(5000, 'a');
  char* path = ResolveFileName(p.g(), huge.c_str());
  EXPECT_STREQ(path, "~~No Filename~~");
  // The marker text is an allocated string like a real path, so the caller frees it in both cases.
  std::free(path);
}
