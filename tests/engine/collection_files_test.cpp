// Collections survive a kill at every step of creating, indexing and
// compacting them: roraro-index is stopped at each step through the engine's
// exit seam, and the collection must then open with every committed document
// and the next run must complete.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>

#include "corpus.h"

namespace enginetest {
namespace {

constexpr int kExitedAtStep = 86;  // what the seam exits with

std::string Tool() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/roraro-index";
}

struct ToolRun {
  int status = -1;
  std::string err;  // standard error (standard output is dropped)
};

// Runs roraro-index with the arguments; `exitAt` names the step to stop at.
ToolRun Index(const TempDir& dir, const std::string& args, const std::string& exitAt = "") {
  std::string errFile = dir.path() + "/stderr.txt";
  std::string command = (exitAt.empty() ? "" : "RORARO_ENGINE_EXIT_AT=" + exitAt + " ") + "'" +
                        Tool() + "' -q " + args + " >/dev/null 2>'" + errFile + "'";
  ToolRun run;
  int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  FILE* f = std::fopen(errFile.c_str(), "r");
  if (f != nullptr) {
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
      run.err.append(buffer.data(), n);
    std::fclose(f);
  }
  std::filesystem::remove(errFile);
  return run;
}

// The documents a fresh session finds in the collection; -1 when it does
// not open.
int Documents(const std::string& coll) {
  Engine engine;
  VdkCollection c = engine.Open(coll);
  if (c == nullptr) return -1;
  auto arg = VdkBlock<VdkCollectionInfoArg>();
  VdkCollectionInfo* raw = nullptr;
  if (VdkCollectionGetInfo(c, &arg, &raw) != VDK_OK) return -1;
  return static_cast<int>(VdkCollectionInfoPtr(raw)->documentCount);
}

// Names in the folder beside the collection, other than the documents.
std::set<std::string> Beside(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    if (name != "docs") names.insert(name);
  }
  return names;
}

TEST(CollectionKillTest, EveryStepLeavesTheCommittedDocumentsAndTheNextRunCompletes) {
  // `before`: documents committed by an earlier, whole run (the run that is
  // stopped adds f.txt); `left`: documents the stopped run leaves.
  struct Case {
    const char* step;
    int before;           // -1: no earlier run, the stopped run creates the collection
    int left;             // -1: no collection at the path
    const char* message;  // a part of what the next run says, "" for nothing
  };
  const Case cases[] = {
      {"create-started", -1, -1, "interrupted creation"},
      {"create-written", -1, -1, "interrupted creation"},
      {"index-committed:1", -1, 1, ""},
      {"index-committed:3", -1, 3, ""},
      // f.txt committed, the vanished e.html not yet removed (unchanged
      // files make no commit of their own)
      {"index-committed:1", 5, 6, ""},
      {"compact-table", 5, 5, "interrupted compaction"},
      {"compact-written", 5, 5, "interrupted compaction"},
      {"compact-exchanged", 5, 5, "interrupted compaction"},
      {"compact-removing", 5, 5, "interrupted compaction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    TempDir dir;
    WriteCorpus(dir);
    const std::string coll = dir.path() + "/coll";
    const std::string args = "--batch 1 '" + coll + "' '" + dir.path() + "/docs'";
    if (c.before >= 0) {
      ASSERT_EQ(Index(dir, args).status, 0);
      ASSERT_EQ(Documents(coll), c.before);
      dir.Write("docs/f.txt", "a sixth document about otters\n");
      std::filesystem::remove(dir.path() + "/docs/e.html");
    }
    ToolRun stopped = Index(dir, args, c.step);
    ASSERT_EQ(stopped.status, kExitedAtStep) << stopped.err;
    if (c.left < 0) {
      EXPECT_FALSE(std::filesystem::exists(coll));
    } else {
      EXPECT_EQ(Documents(coll), c.left);
    }
    ToolRun next = Index(dir, args);
    EXPECT_EQ(next.status, 0) << next.err;
    if (*c.message != 0) {
      EXPECT_NE(next.err.find(c.message), std::string::npos) << next.err;
    }
    EXPECT_EQ(Documents(coll), 5);
    EXPECT_EQ(Beside(dir), std::set<std::string>{"coll"});
  }
}

// Eight letters drawn from the number n: a word of its own for every n,
// the words' starts and ends spread as in a language's.
std::string Word(int n) {
  uint64_t h = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull + 12345;
  std::string w;
  for (int i = 0; i < 8; ++i, h /= 26) w += static_cast<char>('a' + h % 26);
  return w;
}

// A batch ends at the postings it may hold, so that files of many words
// are committed a few at a time while small ones go in one batch; --batch
// still bounds the documents. Each case's run is stopped at its first
// commit: what it leaves is that commit's batch.
TEST(IndexBatchTest, ABatchEndsAtItsPostingsOrAtTheDocumentsAsked) {
  struct Case {
    int words;  // distinct words of each of the 40 files
    const char* options;
    int least, most;  // documents of the first commit
  } cases[] = {
      {3, "", 40, 40},
      {2000, "", 2, 39},
      {3, "--batch 5", 5, 5},
      {2000, "--batch 1", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.words) + " words " + c.options);
    TempDir dir;
    for (int f = 0; f < 40; ++f) {
      std::string text;
      for (int k = 0; k < c.words; ++k) text += Word(f * c.words + k) + (k % 10 == 9 ? "\n" : " ");
      dir.Write("docs/f" + std::to_string(f) + ".txt", text);
    }
    const std::string coll = dir.path() + "/coll";
    const std::string args = std::string(c.options) + " '" + coll + "' '" + dir.path() + "/docs'";
    ToolRun stopped = Index(dir, args, "index-committed:1");
    ASSERT_EQ(stopped.status, kExitedAtStep) << stopped.err;
    const int first = Documents(coll);
    EXPECT_GE(first, c.least);
    EXPECT_LE(first, c.most);
    ToolRun next = Index(dir, args);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Documents(coll), 40);
  }
}

// What the earlier two-rename compaction and creation left behind.
TEST(CollectionKillTest, LeftoversOfEarlierVersionsAreRecovered) {
  TempDir dir;
  WriteCorpus(dir);
  const std::string coll = dir.path() + "/coll";
  const std::string args = "'" + coll + "' '" + dir.path() + "/docs'";
  ASSERT_EQ(Index(dir, args).status, 0);
  // Killed between moving the collection aside and putting the copy in place.
  std::filesystem::rename(coll, coll + ".old");
  dir.Write("docs/f.txt", "a sixth document about otters\n");
  ToolRun run = Index(dir, "--keep " + args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("Recovered the collection " + coll), std::string::npos) << run.err;
  EXPECT_EQ(Documents(coll), 6);
  EXPECT_EQ(Beside(dir), std::set<std::string>{"coll"});

  // Killed inside the first commit of a new collection: tables, no revision.
  const std::string bricked = dir.path() + "/new";
  dir.Write("new/flintlock", "");
  dir.Write("new/postlist.glass", std::string(8192, '\0'));
  dir.Write("new/termlist.glass", std::string(8192, '\0'));
  dir.Write("new/v.tmp", "x");
  run = Index(dir, "'" + bricked + "' '" + dir.path() + "/docs'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("held no committed revision"), std::string::npos) << run.err;
  EXPECT_EQ(Documents(bricked), 6);

  // Compacting through a link replaces the folder it names, not the link.
  std::filesystem::create_directory_symlink(coll, dir.path() + "/link");
  dir.Write("docs/g.txt", "a seventh document about seals\n");
  run = Index(dir, "--keep '" + dir.path() + "/link' '" + dir.path() + "/docs'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/link"));
  EXPECT_EQ(Documents(dir.path() + "/link"), 7);
  EXPECT_EQ(Documents(coll), 7);

  // A folder with anything else in it is not taken for a leftover.
  dir.Write("other/notes.txt", "mine");
  run = Index(dir, "'" + dir.path() + "/other' '" + dir.path() + "/docs'");
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/other/notes.txt"));
}

}  // namespace
}  // namespace enginetest
