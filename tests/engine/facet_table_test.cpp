// The facet table beside a collection's tables: searches that read it count
// and fold exactly as searches that read every result's values from the
// index, whatever state the table is in (written with the collection,
// appended to by later runs, behind the collection, another collection's,
// damaged, missing, rewritten by a compaction).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine_fixture.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

constexpr long kDay = 86400;
constexpr long kNow = 1600000000;

// What a result page shows of the facets and the folding of a query, read
// by a new session (which maps the table anew), with or without the table.
std::string Page(const std::string& coll, const char* query, bool table) {
  if (!table) setenv("RORARO_ENGINE_FACET_TABLE_MAX", "0", 1);
  std::string out;
  {
    Engine engine;
    VdkCollectionPtr c(engine.Open(coll));
    if (c == nullptr) return "cannot open";
    VdkSearch s = engine.Search(query);
    if (s == nullptr) return "no search";
    out = "retrieved " + std::to_string(engine.Info(s).retrieved) + "\n";
    const std::vector<std::string> keys = engine.Column(s, "vdkvgwkey");
    const std::vector<std::string> copies = engine.Column(s, "duplicates");
    for (size_t i = 0; i < keys.size() && i < copies.size(); ++i)
      out += fs::path(keys[i]).filename().string() + " +" + copies[i] + "\n";
    auto arg = VdkBlock<VdkFacetArg>();
    arg.now = kNow;
    VdkFacets* raw = nullptr;
    if (VdkSearchGetFacets(s, &arg, &raw) == VDK_OK) {
      VdkFacetsPtr facets(raw);
      for (int32_t i = 0; i < facets->count; ++i) {
        const VdkFacetCount& f = facets->counts[i];
        if (std::string(f.facet) != "collection")
          out += std::string(f.facet) + " " + f.value + " " + std::to_string(f.count) + "\n";
      }
    }
    VdkSearchFree(s);
  }
  unsetenv("RORARO_ENGINE_FACET_TABLE_MAX");
  return out;
}

class FacetTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coll = dir.path() + "/coll";
    // Three texts with copies, a page, and days in the last week, month,
    // year, before, outside the years counted one by one (1969, 2150), and
    // in other years.
    const struct {
      const char* name;
      const char* text;
      long time;
    } files[] = {
        {"a.txt", "otter alpha\n", kNow - 2 * kDay},
        {"b/a.txt", "otter alpha\n", kNow - 20 * kDay},
        {"c/a.txt", "otter alpha\n", kNow - 200 * kDay},
        {"b.txt", "otter beta\n", kNow - 400 * kDay},
        {"c/b.txt", "otter beta\n", -5 * 365 * kDay},
        {"d.txt", "otter delta\n", 5680000000},
        {"e.html", "<html><head><title>E</title></head><body><p>otter page</p></body></html>\n",
         kNow - 3 * kDay},
        {"f.txt", "badger only\n", kNow - kDay},
    };
    for (const auto& f : files) {
      dir.Write(std::string("docs/") + f.name, f.text);
      dir.SetTime(std::string("docs/") + f.name, f.time);
    }
    Engine engine;
    ASSERT_EQ(engine.Build(coll, {dir.path() + "/docs"}), 0);
  }
  std::string TablePath() const { return coll + "/facets.tab"; }
  // The page with the table, checked against the page without it.
  std::string Checked(const char* query = "otter") {
    const std::string with = Page(coll, query, true);
    EXPECT_EQ(with, Page(coll, query, false));
    return with;
  }
  void Reindex() {
    Engine engine;
    VdkCollectionPtr c(engine.Open(coll));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(engine.Index(c.get(), {dir.path() + "/docs"}), 0);
  }

  TempDir dir;
  std::string coll;
};

TEST_F(FacetTableTest, WrittenWithTheCollectionAndCountedAsTheIndexSaysWithoutIt) {
  // A record for every document number after the header's 64 KiB.
  ASSERT_TRUE(fs::exists(TablePath()));
  EXPECT_EQ(fs::file_size(TablePath()), 65536u + 16u * 8u);
  const std::string page = Checked();
  EXPECT_NE(page.find("retrieved 4\n"), std::string::npos) << page;
  EXPECT_NE(page.find("type text/plain 3\n"), std::string::npos) << page;
  EXPECT_NE(page.find("type text/html 1\n"), std::string::npos) << page;
  EXPECT_NE(page.find("date week 3\n"), std::string::npos) << page;
  EXPECT_NE(page.find("date older "), std::string::npos) << page;
  EXPECT_NE(page.find("a.txt +2\n"), std::string::npos) << page;
  Checked("otter OR badger");
}

TEST_F(FacetTableTest, LaterRunsAppendAndATableBehindIsReadOnFromTheIndex) {
  const std::string early = dir.path() + "/early.tab";
  fs::copy_file(TablePath(), early);
  // A changed document (a new number), a new copy, a new type, one gone.
  dir.Write("docs/b.txt", "otter gamma\n");
  dir.Write("docs/g.txt", "otter beta\n");
  dir.Write("docs/h.htm", "<html><body><p>otter second page</p></body></html>\n");
  fs::remove(dir.path() + "/docs/c/a.txt");
  Reindex();
  const std::string page = Checked();
  EXPECT_NE(page.find("retrieved 6\n"), std::string::npos) << page;
  EXPECT_GT(fs::file_size(TablePath()), fs::file_size(early));
  // The table as the first run left it: the documents added since are read
  // from the index.
  fs::copy_file(early, TablePath(), fs::copy_options::overwrite_existing);
  EXPECT_EQ(Checked(), page);
  // The next run brings it up to date again.
  dir.Write("docs/i.txt", "otter iota\n");
  Reindex();
  const std::string later = Checked();
  EXPECT_NE(later.find("retrieved 7\n"), std::string::npos) << later;
}

TEST_F(FacetTableTest, AChangedFileKeepsItsNumberAndItsRecordIsWrittenAnew) {
  // d.txt (2150, a text of its own) becomes a copy of a.txt of this week.
  dir.Write("docs/d.txt", "otter alpha\n");
  dir.SetTime("docs/d.txt", kNow - 2 * kDay);
  const std::string before = dir.path() + "/before.tab";
  fs::copy_file(TablePath(), before);
  Reindex();
  // No new number: the table holds as many records as before.
  EXPECT_EQ(fs::file_size(TablePath()), 65536u + 16u * 8u);
  const std::string page = Checked();
  EXPECT_NE(page.find("retrieved 3\n"), std::string::npos) << page;
  EXPECT_NE(page.find("a.txt +3\n"), std::string::npos) << page;
  EXPECT_NE(page.find("date week 2\n"), std::string::npos) << page;
  // The table as it was before the change is behind a commit that wrote a
  // document in place: it is not read, until the next writer writes it anew.
  fs::copy_file(before, TablePath(), fs::copy_options::overwrite_existing);
  EXPECT_EQ(Checked(), page);
  Reindex();
  EXPECT_EQ(Checked(), page);
}

TEST_F(FacetTableTest, ATableNotOfThisCollectionIsNotRead) {
  const std::string page = Checked();
  // Another collection's table (its own uuid), a torn header, a file cut
  // short, and none: the pages stay the same.
  TempDir other;
  other.Write("docs/x.txt", "otter unrelated\n");
  {
    Engine engine;
    ASSERT_EQ(engine.Build(other.path() + "/coll", {other.path() + "/docs"}), 0);
  }
  fs::copy_file(other.path() + "/coll/facets.tab", TablePath(),
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(Checked(), page);
  // The next commit writes the collection's own (a document the query
  // does not find).
  dir.Write("docs/j.txt", "badger two\n");
  Reindex();
  EXPECT_EQ(fs::file_size(TablePath()), 65536u + 16u * 9u);
  const std::string saved = dir.path() + "/saved.tab";
  fs::copy_file(TablePath(), saved);
  const struct {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"torn header",
       [&] {
         std::fstream f(TablePath(), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(20);
         f.write("\x7f\x7f\x7f\x7f", 4);
       }},
      {"cut short", [&] { fs::resize_file(TablePath(), 65536 + 16 * 3 + 5); }},
      {"no records", [&] { fs::resize_file(TablePath(), 100); }},
      {"missing", [&] { fs::remove(TablePath()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(saved, TablePath(), fs::copy_options::overwrite_existing);
    c.damage();
    EXPECT_EQ(Checked(), page);
  }
  // The next run writes it whole again, also one with nothing to change.
  Reindex();
  EXPECT_EQ(fs::file_size(TablePath()), 65536u + 16u * 9u);
  dir.Write("docs/k.txt", "badger three\n");
  Reindex();
  EXPECT_EQ(fs::file_size(TablePath()), 65536u + 16u * 10u);
  EXPECT_EQ(Checked(), page);
}

TEST_F(FacetTableTest, ACollectionPutBackFromACopyWithoutItsTableGetsItsOwn) {
  // A copy of the database's files alone, then more documents; the files
  // put back beside the later table, and other documents under the numbers
  // the table already names.
  const std::string copy = dir.path() + "/copy";
  fs::create_directories(copy);
  for (const auto& e : fs::directory_iterator(coll))
    if (e.path().filename() != "facets.tab") fs::copy_file(e.path(), copy / e.path().filename());
  for (int i = 0; i < 5; ++i) dir.Write("docs/more" + std::to_string(i) + ".html",
                                        "<html><body><p>otter more</p></body></html>\n");
  Reindex();
  for (const auto& e : fs::directory_iterator(copy))
    fs::copy_file(e.path(), coll / e.path().filename(), fs::copy_options::overwrite_existing);
  for (int i = 0; i < 5; ++i) fs::remove(dir.path() + "/docs/more" + std::to_string(i) + ".html");
  for (int i = 0; i < 7; ++i) dir.Write("docs/other" + std::to_string(i) + ".txt", "otter other\n");
  Reindex();
  const std::string page = Checked();
  EXPECT_NE(page.find("retrieved 5\n"), std::string::npos) << page;
  EXPECT_NE(page.find("type text/html 1\n"), std::string::npos) << page;
}

TEST_F(FacetTableTest, ACompactedCollectionHasATableOfItsOwn) {
  const std::string page = Checked();
  Engine engine;
  auto arg = VdkBlock<VdkCollectionCompactArg>();
  arg.path = coll.c_str();
  ASSERT_EQ(VdkCollectionCompact(engine.session, &arg), VDK_OK);
  ASSERT_TRUE(fs::exists(TablePath()));
  EXPECT_EQ(Checked(), page);
}

}  // namespace
}  // namespace enginetest
