// A run with several writers must leave the collection one writer leaves:
// the same documents under the same numbers, values, terms, spelling data
// and records, and so the same results, facets and suggestions; and a kill
// at any step of it must leave a whole collection that the next run
// completes.
#include <sys/wait.h>
#include <xapian.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "engine_fixture.h"

namespace enginetest {
namespace {

constexpr int kExitedAtStep = 86;  // what the engine's exit seam exits with

// Files of a few shapes: texts of varied length from a small vocabulary,
// copies of one text, HTML with titles, a mailbox of three messages, a
// file that is no document and one that cannot be read as text.
void WriteFolder(const TempDir& dir, int files, int seed) {
  // Searches asks for words of this list, and for "herron", which is not in it but is one letter
  // off "heron" and so gives the suggestion something to find.
  static const char* const kWords[] = {"otter",  "river",   "stone",   "willow", "heron",
                                       "marsh",  "reed",    "pike",    "alder",  "kingfisher",
                                       "meadow", "lantern", "harbour", "copper"};
  // The texts depend on nothing but the seed, so a failing run can be repeated with the same
  // files. Unsigned arithmetic wraps without undefined behaviour, and the 1 keeps seed 0 from
  // starting at state 0.
  unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
  auto next = [&] {
    // A linear congruential step. The low bits of such a state repeat after short periods, so the
    // result is taken from bits 16 to 30, giving 0 to 32767.
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  for (int i = 0; i < files; ++i) {
    std::string text;
    // Each seventh file, from f0 on, has 5 to 4004 words, the others 5 to 64, so long and short
    // documents fall among the same writers' work.
    const unsigned n = 5 + next() % (i % 7 == 0 ? 4000 : 60);
    for (unsigned w = 0; w < n; ++w) {
      text += kWords[next() % (sizeof kWords / sizeof *kWords)];
      // A sentence and its line end after twelve words: w = 11, 23, 35 and so on.
      text += w % 12 == 11 ? ".\n" : " ";
    }
    // Ten files to a folder: i = 27 gives docs/d2/f27. The test that removes docs/d2 relies on
    // this to lose f20 to f29 together.
    const std::string name = "docs/d" + std::to_string(i / 10) + "/f" + std::to_string(i);
    // HTML is decided first: i = 58 meets both this test and the one for the repeated text (58 % 9
    // = 4, 58 % 11 = 3) and becomes HTML. The title holds the number that the query title:7 looks
    // for.
    if (i % 9 == 4) {
      dir.Write(name + ".html", "<html><head><title>Title " + std::to_string(i) +
                                    "</title></head><body><p>" + text + "</p></body></html>");
    } else {
      dir.Write(name + ".txt", i % 11 == 3 ? std::string("the same text about otters\n") : text);
    }
    // Modification times are set a day apart and start again after 40 files, so the date counts in
    // Searches do not depend on when the test runs.
    dir.SetTime(name + (i % 9 == 4 ? ".html" : ".txt"), 1600000000L + 86400L * (i % 40));
  }
  // Each message starts with a "From " line after a blank one, which is how an mbox file is split.
  // The three messages are indexed as three documents, hence the "+ 3" in the counts that the
  // tests expect.
  std::string box;
  for (int m = 0; m < 3; ++m)
    box +=
        "From someone@example.org Mon Jan  1 00:00:00 2024\nFrom: someone@example.org\n"
        "To: harbour@example.org\nSubject: message " +
        std::to_string(m) + "\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n\nkingfisher copper " +
        std::to_string(m) + "\n\n";
  dir.Write("docs/mail/box.mbox", box);
  // The literal is split after \x7f because E is a hexadecimal digit and would otherwise be read
  // as part of the escape.
  static const char kElf[] =
      "\x7f"
      "ELF\x02\x01\x01\0\0\0";
  static const char kBroken[] = "text\0\x01\x02\x03\xff\xfe binary";
  // The length is passed because the bytes contain NULs, at which a plain C string would end; the
  // 1 taken off is the literal's own terminator.
  dir.Write("docs/bin/blob.dat", std::string(kElf, sizeof kElf - 1));
  dir.Write("docs/bin/broken.txt", std::string(kBroken, sizeof kBroken - 1));
}

// Everything of a document that a search, a facet or a page reads.
std::string Describe(const Xapian::Document& doc) {
  std::string out = doc.get_data() + "\n";
  for (auto v = doc.values_begin(); v != doc.values_end(); ++v)
    out += std::to_string(v.get_valueno()) + "=" + *v + "\n";
  // A term becomes one line, "term:wdf" and its positions, as in "otter:2 5 17". Xapian lists
  // terms in sorted order, so equal documents give equal strings however they were built.
  for (auto t = doc.termlist_begin(); t != doc.termlist_end(); ++t) {
    out += *t + ":" + std::to_string(t.get_wdf());
    for (auto p = t.positionlist_begin(); p != t.positionlist_end(); ++p)
      out += " " + std::to_string(*p);
    out += "\n";
  }
  return out;
}

// A snapshot of a collection held in memory, so that two collections can be compared with == after
// their databases are closed.
struct Contents {
  std::map<Xapian::docid, std::string> byDocid;
  std::map<std::string, std::string> byKey;  // the same without the numbers
  std::map<std::string, Xapian::doccount> spelling;
  std::map<std::string, std::string> metadata;
};

Contents Read(const std::string& path) {
  Contents c;
  Xapian::Database db(path);
  // The posting list of the empty term runs over all documents in the order of their numbers and
  // passes over unused numbers.
  for (auto p = db.postlist_begin(""); p != db.postlist_end(""); ++p) {
    const Xapian::Document doc = db.get_document(*p);
    c.byDocid[*p] = Describe(doc);
    // Value 0 serves as the key. Documents that shared it would replace one another here, while
    // byDocid keeps them apart.
    c.byKey[doc.get_value(0)] = Describe(doc);
  }
  for (auto s = db.spellings_begin(); s != db.spellings_end(); ++s)
    c.spelling[*s] = s.get_termfreq();
  // (when each commit was made, and which commit the facet table follows)
  for (auto m = db.metadata_keys_begin(); m != db.metadata_keys_end(); ++m)
    if (*m != "roraro.committed" && *m != "roraro.facetstamp") c.metadata[*m] = db.get_metadata(*m);
  return c;
}

// What the searches of a collection show: keys and scores in rank order,
// the type and date counts, the suggestion.
std::vector<std::string> Searches(Engine& engine, VdkCollection c) {
  std::vector<std::string> shown;
  for (const char* query : {"otter", "kingfisher copper", "\"river stone\"", "herron", "title:7",
                            "wil*", "otter -pike", "harbour OR lantern"}) {
    SCOPED_TRACE(query);
    VdkSearch s = engine.Search(query, {c});
    EXPECT_NE(s, nullptr);
    // EXPECT_NE reports the failure but goes on, so a null search has to be skipped before it is
    // used below.
    if (s == nullptr) continue;
    std::string line = query;
    for (const auto& row : engine.Fields(s, 0, engine.Info(s).retrieved, {"vdkvgwkey", "score"}))
      line += " " + row[0] + "@" + row[1];
    auto infoArg = VdkBlock<VdkSearchInfoArg>();
    VdkSearchInfo* info = nullptr;
    if (VdkSearchGetInfo(s, &infoArg, &info) == VDK_OK) {
      line += std::string(" suggest:") + info->suggestion;
      VdkSearchInfoFree(info);
    }
    auto facetArg = VdkBlock<VdkFacetArg>();
    // A fixed "now" inside the 40 days that WriteFolder uses: files with i % 40 up to 30 are dated
    // at or before it, the rest after it.
    facetArg.now = 1600000000 + 30 * 86400;
    VdkFacets* facets = nullptr;
    if (VdkSearchGetFacets(s, &facetArg, &facets) == VDK_OK) {
      // The "collection" facet is left out because the collections being compared lie at different
      // paths; the type and date counts must agree.
      for (int i = 0; i < facets->count; ++i)
        if (std::string(facets->counts[i].facet) != "collection")
          line += std::string(" ") + facets->counts[i].value + "=" +
                  std::to_string(facets->counts[i].count);
      VdkFacetsFree(facets);
    }
    shown.push_back(line);
    VdkSearchFree(s);
  }
  return shown;
}

struct Built {
  VdkIndexReport report{};
  std::map<std::string, std::string> failures;
  std::vector<int> progress;  // the index phase's values, in order
};

// Indexes dir/docs into path with `writers` writers.
Built IndexWith(Engine& engine, const std::string& path, const TempDir& dir, int writers) {
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = path.c_str();
  // Lets a test call IndexWith again on the same path to update the collection there.
  create.keepExisting = 1;
  EXPECT_EQ(VdkCollectionCreate(engine.session, &create), VDK_OK);
  // Events has to outlive the collection that reports to it, so the collection is closed before
  // this function returns.
  Events events;
  VdkCollection c = engine.Open(path, &events);
  engine.writers = writers;
  EXPECT_EQ(engine.Index(c, {dir.path() + "/docs"}, 0, 4), VDK_OK);
  // Copied now, since the next Index on the same engine replaces lastReport and lastFailures.
  Built b{engine.lastReport, engine.lastFailures, {}};
  for (const auto& p : events.progress)
    if (p.phase == VDK_PHASE_INDEX) b.progress.push_back(p.value);
  VdkCollectionClose(c);
  return b;
}

TEST(PartWritersTest, SeveralWritersLeaveTheCollectionOneWriterLeaves) {
  TempDir dir;
  WriteFolder(dir, 90, 1);
  Engine engine;
  const std::string one = dir.path() + "/one";
  const std::string three = dir.path() + "/three";
  const Built a = IndexWith(engine, one, dir, 1);
  const Built b = IndexWith(engine, three, dir, 3);
  // The compacted count tells the two ways of working apart: 0 for the single writer, 1 when parts
  // were merged.
  EXPECT_EQ(a.report.compacted, 0);
  EXPECT_EQ(b.report.compacted, 1);
  // 90 files and the 3 messages of the mailbox; blob.dat and broken.txt add no document.
  EXPECT_EQ(a.report.added, 90 + 3);
  EXPECT_EQ(b.report.added, a.report.added);
  EXPECT_EQ(b.report.skipped, a.report.skipped);
  EXPECT_EQ(b.failures, a.failures);
  ASSERT_EQ(b.failures.size(), 1u);  // broken.txt
  ASSERT_FALSE(b.progress.empty());
  // Several writers share one progress value, which may stand still but not fall back, and must
  // end at 1000.
  EXPECT_TRUE(std::is_sorted(b.progress.begin(), b.progress.end()));
  EXPECT_EQ(b.progress.back(), 1000);
  EXPECT_FALSE(std::filesystem::exists(three + "/parts"));
  // The merged collection's facet table is written with it: a header and
  // a record for every document number.
  EXPECT_EQ(std::filesystem::file_size(three + "/facets.tab"),
            65536u + 16u * Xapian::Database(three).get_lastdocid());

  // The document numbers too: the merge joins the parts in the files' order.
  // (Compacted as one writer's run is compacted after it.)
  auto compact = VdkBlock<VdkCollectionCompactArg>();
  compact.path = one.c_str();
  ASSERT_EQ(VdkCollectionCompact(engine.session, &compact), VDK_OK);
  const Contents ca = Read(one);
  const Contents cb = Read(three);
  EXPECT_EQ(cb.byDocid.size(), ca.byDocid.size());
  // Compared inside EXPECT_TRUE so that a difference does not print both maps in full; the sizes
  // above give the first hint.
  EXPECT_TRUE(cb.byDocid == ca.byDocid);
  EXPECT_EQ(cb.spelling, ca.spelling);
  EXPECT_EQ(cb.metadata, ca.metadata);
  EXPECT_EQ(Searches(engine, engine.Open(three)), Searches(engine, engine.Open(one)));
}

TEST(PartWritersTest, ARunBesideChangedAndVanishedFilesLeavesWhatOneWriterLeaves) {
  TempDir dir;
  WriteFolder(dir, 30, 2);
  Engine engine;
  const std::string one = dir.path() + "/one";
  const std::string three = dir.path() + "/three";
  IndexWith(engine, one, dir, 1);
  IndexWith(engine, three, dir, 3);
  // Changed and vanished files beside many new ones: the collection's
  // writer updates and removes, the part writers add.
  for (int i = 0; i < 5; ++i) dir.Write("docs/d0/f" + std::to_string(i) + ".txt", "changed pike");
  std::filesystem::remove_all(dir.path() + "/docs/d2");
  // With no numbered files this rewrites just the mailbox and the two files of docs/bin, with the
  // same bytes as before.
  WriteFolder(dir, 0, 3);
  for (int i = 0; i < 60; ++i) dir.Write("docs/new/n" + std::to_string(i) + ".txt", "new alder");
  const Built a = IndexWith(engine, one, dir, 1);
  const Built b = IndexWith(engine, three, dir, 3);
  EXPECT_EQ(b.report.compacted, 1);
  EXPECT_EQ(b.report.added, a.report.added);
  EXPECT_EQ(b.report.updated, a.report.updated);
  EXPECT_EQ(b.report.removed, a.report.removed);
  EXPECT_EQ(b.report.unchanged, a.report.unchanged);
  const Contents ca = Read(one);
  const Contents cb = Read(three);
  // Compared by key and not by number, as the numbers may differ after a run that also updates and
  // removes.
  EXPECT_TRUE(cb.byKey == ca.byKey);
  EXPECT_EQ(cb.spelling, ca.spelling);
  // Equal scores may rank in another order where the numbers differ: the
  // sets of results are compared.
  auto sorted = [](std::vector<std::string> lines) {
    // Sorts the words within each line: "otter b@5 a@5" becomes "a@5 b@5 otter ". A key stays
    // joined to its score, so a changed score still shows.
    for (std::string& line : lines) {
      std::vector<std::string> words;
      size_t at = 0;
      // The last word ends at line.size(), which puts `at` one past it and stops the loop.
      while (at <= line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end + 1;
      }
      std::sort(words.begin(), words.end());
      line.clear();
      for (const std::string& w : words) line += w + " ";
    }
    return lines;
  };
  EXPECT_EQ(sorted(Searches(engine, engine.Open(three))),
            sorted(Searches(engine, engine.Open(one))));

  // A run that adds a few files keeps the one writer.
  dir.Write("docs/new/late.txt", "late heron");
  const Built small = IndexWith(engine, three, dir, 3);
  EXPECT_EQ(small.report.added, 1);
  EXPECT_EQ(small.report.compacted, 0);
}

TEST(PartWritersTest, AFullDiskStopsTheRunAndTheNextRunCompletesTheCollection) {
  TempDir dir;
  WriteFolder(dir, 40, 5);
  Engine engine;
  const std::string coll = dir.path() + "/coll";
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = coll.c_str();
  ASSERT_EQ(VdkCollectionCreate(engine.session, &create), VDK_OK);
  VdkCollection c = engine.Open(coll);
  engine.writers = 3;
  // The variable holds for the whole process, so it is unset right after the run; otherwise the
  // second Index would fail at the same step.
  setenv("RORARO_ENGINE_FAIL_AT", "index-commit", 1);
  const VdkStatus full = engine.Index(c, {dir.path() + "/docs"}, 0, 4);
  unsetenv("RORARO_ENGINE_FAIL_AT");
  EXPECT_EQ(full, VDK_ERR_DATABASE);
  EXPECT_EQ(engine.lastReport.compacted, 0);
  // The failed run leaves the collection itself openable and empty, as its writers had not been
  // merged into it.
  EXPECT_EQ(Xapian::Database(coll).get_doccount(), 0u);
  // The same open collection is used again, so a failed run must leave the handle usable. All 43
  // documents count as added, none being kept from the first run.
  ASSERT_EQ(engine.Index(c, {dir.path() + "/docs"}, 0, 4), VDK_OK);
  EXPECT_EQ(engine.lastReport.added, 43);
  EXPECT_EQ(engine.lastReport.compacted, 1);
  EXPECT_EQ(Xapian::Database(coll).get_doccount(), 43u);
  EXPECT_FALSE(std::filesystem::exists(coll + "/parts"));
  std::string said;
  for (const std::string& m : engine.messages) said += m + "\n";
  EXPECT_NE(said.find("left by an interrupted indexing run"), std::string::npos) << said;
  // What the failed run left is reported but not merged, unlike the parts of a killed run in the
  // tests below.
  EXPECT_EQ(said.find("Merged"), std::string::npos) << said;
}

std::string Tool() {
  // /proc/self/exe links to the running test program, so roraro-index has to be in the same folder
  // as the test.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/roraro-index";
}

// Runs roraro-index; `exitAt` names the step to stop at. Its status and
// standard error.
std::pair<int, std::string> Index(const TempDir& dir, const std::string& args,
                                  const std::string& exitAt = "") {
  const std::string errFile = dir.path() + "/stderr.txt";
  // The assignment before the command sets the variable for that one process. `args` goes to the
  // shell as it is, so callers put the quotes round their paths.
  const std::string command = (exitAt.empty() ? "" : "RORARO_ENGINE_EXIT_AT=" + exitAt + " ") +
                              "'" + Tool() + "' -q " + args + " >/dev/null 2>'" + errFile + "'";
  const int status = std::system(command.c_str());
  std::string err;
  if (FILE* f = std::fopen(errFile.c_str(), "r")) {
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) err.append(buffer.data(), n);
    std::fclose(f);
  }
  // Removed so that the kill test finds nothing but the collection and the documents in the
  // folder.
  std::filesystem::remove(errFile);
  // std::system returns a wait status, from which the exit code has to be taken; -1 equals no
  // status the tests expect.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

int Documents(const std::string& coll) {
  try {
    // Opens the database anew on each call and so sees the latest commit. A collection that cannot
    // be opened gives -1, distinct from the 0 of a whole but empty one.
    return static_cast<int>(Xapian::Database(coll).get_doccount());
  } catch (const Xapian::Error&) {
    return -1;
  }
}

TEST(PartWritersTest, AKillAtEveryStepLeavesAWholeCollectionAndTheNextRunCompletesIt) {
  struct Case {
    const char* step;
    bool someLeft;        // documents are at the path after the kill
    const char* message;  // a part of what the next run says
  };
  // Until the exchange the path still holds the empty collection, so exactly 0 documents are
  // expected; after it, all 43 are there at once. No step may show a number in between.
  const Case cases[] = {
      {"part-committed:3", false, "Merged"},
      {"merge-table", false, "Merged"},
      {"merge-written", false, "interrupted compaction"},
      {"merge-exchanged", true, "interrupted compaction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    TempDir dir;
    WriteFolder(dir, 40, 4);
    const std::string coll = dir.path() + "/coll";
    const std::string args = "--writers 3 --batch 6 '" + coll + "' '" + dir.path() + "/docs'";
    const auto [stopped, why] = Index(dir, args, c.step);
    // The special exit code proves that the run reached the step; without it the checks below
    // would test an ordinary run.
    ASSERT_EQ(stopped, kExitedAtStep) << why;
    const int left = Documents(coll);
    if (c.someLeft) {
      EXPECT_EQ(left, 43);
    } else {
      EXPECT_EQ(left, 0);
    }
    const auto [status, err] = Index(dir, args);
    EXPECT_EQ(status, 1) << err;  // broken.txt
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(Documents(coll), 43);
    EXPECT_FALSE(std::filesystem::exists(coll + "/parts"));
    // Looks beside the collection as well as in it, so that a working copy left by the merge would
    // be noticed.
    std::set<std::string> beside;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      beside.insert(e.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"coll", "docs"}));
  }
}

TEST(PartWritersTest, AWatchMergesThePartsAKilledRunLeft) {
  TempDir dir;
  WriteFolder(dir, 40, 6);
  const std::string coll = dir.path() + "/coll";
  const std::string docs = dir.path() + "/docs";
  const auto [stopped, why] =
      Index(dir, "--writers 3 --batch 6 '" + coll + "' '" + docs + "'", "part-committed:3");
  ASSERT_EQ(stopped, kExitedAtStep) << why;
  ASSERT_EQ(Documents(coll), 0);
  Engine engine;
  VdkCollection c = engine.Open(coll);
  ASSERT_NE(c, nullptr);
  const char* paths[] = {docs.c_str()};
  auto arg = VdkBlock<VdkWatchArg>();
  arg.pathCount = 1;
  arg.paths = paths;
  ASSERT_EQ(VdkWatchStart(c, &arg), VDK_OK);
  // Waits up to 600 times 100 ms, one minute, and stops as soon as the count is right. A -1 from
  // Documents just means another turn.
  for (int i = 0; i < 600 && Documents(coll) != 43; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(VdkWatchStop(c), VDK_OK);
  EXPECT_EQ(Documents(coll), 43);
  std::string said;
  for (const std::string& m : engine.messages) said += m + "\n";
  EXPECT_NE(said.find("Merged"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(coll + "/parts"));
}

// The event callback is a lambda without captures, passed as a plain function pointer, so it finds
// the job here. Atomic, because the callback may run on another thread than the test.
std::atomic<VdkIndexJob> cancelled{nullptr};

TEST(PartWritersTest, ACancelledRunMergesWhatItsWritersWrote) {
  TempDir dir;
  WriteFolder(dir, 200, 7);
  const std::string coll = dir.path() + "/coll";
  Engine engine;
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = coll.c_str();
  ASSERT_EQ(VdkCollectionCreate(engine.session, &create), VDK_OK);
  auto open = VdkBlock<VdkCollectionOpenArg>();
  open.path = coll.c_str();
  open.eventCallback = [](void*, const VdkCollectionEvent* e) -> int16_t {
    // Does nothing until the job has been stored, then cancels at the first progress of 400 or
    // more out of 1000; later events may cancel again.
    if ((e->flags & VDK_EVENT_PROGRESS) && e->progressValue >= 400 && cancelled.load())
      VdkIndexJobCancel(cancelled.load());
    return 0;
  };
  VdkCollection c = nullptr;
  ASSERT_EQ(VdkCollectionOpen(engine.session, &c, &open), VDK_OK);
  const std::string docs = dir.path() + "/docs";
  const char* paths[] = {docs.c_str()};
  auto arg = VdkBlock<VdkIndexArg>();
  arg.pathCount = 1;
  arg.paths = paths;
  arg.batchSize = 4;
  arg.writers = 3;
  arg.threads = 1;  // the cancel comes while most files are still to be read
  VdkIndexJob job = nullptr;
  ASSERT_EQ(VdkIndexStart(c, &arg, &job), VDK_OK);
  VdkIndexJobPtr owned(job);
  cancelled = job;
  const VdkIndexReport* report = nullptr;
  EXPECT_EQ(VdkIndexJobWait(job, &report), VDK_OK);
  // Cleared before `owned` frees the job, so that a late event cannot cancel a job that is gone.
  cancelled = nullptr;
  EXPECT_EQ(report->cancelled, 1);
  EXPECT_EQ(report->compacted, 1);
  EXPECT_GT(report->added, 0);
  // 200 files and 3 messages make 203, so the run must have stopped partway. What it reports as
  // added must then be exactly what the merged collection holds.
  EXPECT_LT(report->added, 203);
  EXPECT_EQ(static_cast<int>(Xapian::Database(coll).get_doccount()), report->added);
  EXPECT_FALSE(std::filesystem::exists(coll + "/parts"));
}

}  // namespace
}  // namespace enginetest
