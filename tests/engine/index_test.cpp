// Indexing: formats, bad keys, incremental runs, progress events, one
// writer at a time, and a kill in the middle of a run.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "corpus.h"

namespace enginetest {
namespace {

// Sorts its own copy, so callers can compare lists whose order is not part of what they test.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Nine files go in and each is counted once: six added (the five searched for below and
// empty.txt), two failed and one, the picture, skipped. Failures of single files leave the status
// of the run at 0.
TEST(IndexFormatTest, EachFormatGivesItsTextOrABadKey) {
  TempDir dir;
  dir.Write("docs/paper.pdf", MakePdf("Portable Title", "Portable document about penguins"));
  dir.Write("docs/notes.txt.gz", Gzip("gzipped notes about walruses\n"));
  dir.Write("docs/page.htm.gz", Gzip("<title>Zipped page</title><p>about otters</p>"));
  dir.Write("docs/latin1.txt", "caf\xe9 cr\xe8me\n");  // not UTF-8: read as Latin-1
  dir.Write("docs/README", "A file without extension about badgers\n");
  std::string truncated = Gzip(std::string(5000, 'x') + " truncated text\n");
  // Half of the stream is missing, and with it the checksum and length at the end of gzip data.
  // The reader has to report this instead of indexing the part it could unpack.
  truncated.resize(truncated.size() / 2);
  std::string badGz = dir.Write("docs/broken.txt.gz", truncated);
  // It has the signature of a PDF and nothing a PDF reader could open, so it counts as failed and
  // not as skipped.
  std::string badPdf = dir.Write("docs/broken.pdf", "%PDF-1.4\nthis is no pdf at all");
  dir.Write("docs/image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));  // skipped
  dir.Write("docs/empty.txt", "");

  Engine engine;
  Events events;
  auto create = VdkBlock<VdkCollectionCreateArg>();
  std::string path = dir.path() + "/c";
  create.path = path.c_str();
  ASSERT_EQ(VdkCollectionCreate(engine.session, &create), 0);
  // The recorder is attached when the collection is opened; the bad keys compared below come from
  // its events, the reasons from the engine's list of failures.
  VdkCollection c = engine.Open(path, &events);
  ASSERT_EQ(engine.Index(c, {dir.path() + "/docs"}), 0);
  EXPECT_EQ(engine.lastReport.added, 6);
  EXPECT_EQ(engine.lastReport.failed, 2);
  EXPECT_EQ(engine.lastReport.skipped, 1);
  EXPECT_EQ(Sorted(events.badKeys), Sorted({badGz, badPdf}));
  EXPECT_EQ(engine.lastFailures[badGz], "truncated gzip data");
  EXPECT_EQ(engine.lastFailures[badPdf], "PDF cannot be opened");

  // The title and type are those of the unpacked content: page.htm.gz is text/html with the title
  // from its markup. "creme" finds the Latin-1 file without its accents, and the byte E9 of that
  // file comes back as the UTF-8 pair C3 A9.
  const struct {
    const char* query;
    const char* title;
    const char* mime;
  } cases[] = {
      {"penguins", "Portable Title", "application/pdf"},
      {"walruses", "gzipped notes about walruses", "text/plain"},
      {"otters", "Zipped page", "text/html"},
      {"creme", "caf\xc3\xa9 cr\xc3\xa8me", "text/plain"},
      {"badgers", "A file without extension about badgers", "text/plain"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.query);
    VdkSearch s = engine.Search(k.query);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(engine.Info(s).retrieved, 1);
    EXPECT_EQ(engine.Fields(s, 0, 1, {"title", "mimetype"}),
              (std::vector<std::vector<std::string>>{{k.title, k.mime}}));
  }
  // The empty query finds every document, which is the way to reach one that has no words at all.
  VdkSearch s = engine.Search("", {}, nullptr, nullptr, {});
  std::vector<std::string> titles = engine.Column(s, "title");
  EXPECT_NE(std::find(titles.begin(), titles.end(), "empty.txt"), titles.end());  // the name
}

// A file named by itself is treated more strictly than one met in a folder: the picture in the
// test above was skipped in silence, while this binary file is listed with a reason. The build
// still returns 0 with two of its three paths unusable.
TEST(IndexFormatTest, FilesGivenAloneAreIndexedOrReported) {
  TempDir dir;
  std::string good = dir.Write("one.txt", "lonely file about herons\n");
  // The length of 10 is given because the content starts with a NUL: four control bytes and the
  // six letters of "binary".
  std::string binary = dir.Write("blob.bin", std::string("\0\1\2\3binary", 10));
  std::string missing = dir.path() + "/missing.txt";
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/c", {good, binary, missing}), 0);
  EXPECT_EQ(engine.lastReport.added, 1);
  EXPECT_EQ(engine.lastFailures[binary], "not a document of a format read here");
  EXPECT_EQ(engine.lastFailures[missing], "file does not exist");
  ASSERT_NE(engine.Open(dir.path() + "/c"), nullptr);
  VdkSearch s = engine.Search("herons");
  // For a file given alone the source is its bare name, and the key its full path.
  EXPECT_EQ(engine.Fields(s, 0, 1, {"source", "vdkvgwkey"}),
            (std::vector<std::vector<std::string>>{{"one.txt", good}}));
}

// Runs the indexer over the same folder again and again and checks the counts: first nothing has
// changed, then one file each is changed, removed and added, and last everything is read again by
// force.
TEST(IndexIncrementalTest, UnchangedFilesAreSkippedAndVanishedOnesRemoved) {
  TempDir dir;
  WriteCorpus(dir);
  Engine engine;
  std::string path = dir.path() + "/c";
  ASSERT_EQ(engine.Build(path, {dir.path() + "/docs"}), 0);
  EXPECT_EQ(engine.lastReport.added, 5);
  VdkCollection c = engine.Open(path);

  // Nothing was touched since the build, so the five documents are recognised and none is read
  // into the index anew.
  ASSERT_EQ(engine.Index(c, {dir.path() + "/docs"}), 0);
  EXPECT_EQ(engine.lastReport.unchanged, 5);
  EXPECT_EQ(engine.lastReport.added + engine.lastReport.updated + engine.lastReport.removed, 0);

  dir.Write("docs/a.txt", "The quick brown fox has become a hedgehog.\n");
  std::filesystem::remove(dir.path() + "/docs/c.txt");
  dir.Write("docs/sub/f.txt", "new file in a subfolder about moles\n");
  ASSERT_EQ(engine.Index(c, {dir.path() + "/docs"}), 0);
  EXPECT_EQ(engine.lastReport.updated, 1);
  EXPECT_EQ(engine.lastReport.removed, 1);
  EXPECT_EQ(engine.lastReport.added, 1);
  // Of the five documents one was updated and one removed, which leaves three; with the new one
  // the collection holds five again, as the empty query shows below.
  EXPECT_EQ(engine.lastReport.unchanged, 3);

  // The collection is not opened again between the run and these searches, so they also show that
  // new commits are seen through what is already open.
  EXPECT_EQ(engine.Info(engine.Search("hedgehog")).retrieved, 1);
  EXPECT_EQ(engine.Info(engine.Search("lazy")).retrieved, 1);  // only d.txt.gz now
  EXPECT_EQ(engine.Info(engine.Search("sleeps")).retrieved, 0);
  VdkSearch moles = engine.Search("moles");
  EXPECT_EQ(engine.Column(moles, "source"), (std::vector<std::string>{"sub/f.txt"}));
  EXPECT_EQ(engine.Info(engine.Search("")).retrieved, 5);
  // The numbers of removed documents match nothing, also where the query
  // is every document but some.
  EXPECT_EQ(engine.Column(engine.Search(""), "source").size(), 5u);
  // Five documents less the one with the hedgehog. A removed number that still matched would show
  // up here as an additional row.
  EXPECT_EQ(engine.Column(engine.Search("-hedgehog"), "source").size(), 4u);

  // A forced run reads everything again.
  ASSERT_EQ(engine.Index(c, {dir.path() + "/docs"}, VDK_INDEX_FORCE), 0);
  // All five count as updated although their files are the same as in the run before.
  EXPECT_EQ(engine.lastReport.updated, 5);
}

// A run over one folder removes the vanished files of that folder only:
// not those of a folder whose name begins alike, nor of another run's
// folder; keys too long to be a term (named by a hash) included.
TEST(IndexIncrementalTest, VanishedFilesAreRemovedFromTheirOwnFolderOnly) {
  TempDir dir;
  // Two folder names of 120 characters bring the key to 260 characters with the file name, even
  // before the path of the temporary folder is added.
  const std::string deep = "docs/" + std::string(120, 'd') + "/" + std::string(120, 'e');
  dir.Write("docs/keep.txt", "kept words\n");
  dir.Write("docs/gone.txt", "gone words\n");
  dir.Write(deep + "/long-gone.txt", "gone words from deep down\n");
  dir.Write(deep + "/long-kept.txt", "kept words from deep down\n");
  dir.Write("docs2/other.txt", "gone words of a sibling folder\n");
  Engine engine;
  const std::string path = dir.path() + "/c";
  ASSERT_EQ(engine.Build(path, {dir.path() + "/docs", dir.path() + "/docs2"}), 0);
  ASSERT_EQ(engine.lastReport.added, 5);
  VdkCollectionPtr c(engine.Open(path));
  std::filesystem::remove(dir.path() + "/docs/gone.txt");
  std::filesystem::remove(dir.path() + "/" + deep + "/long-gone.txt");
  // This file is gone as well, but its folder is not part of the next run, so its document has to
  // stay.
  std::filesystem::remove(dir.path() + "/docs2/other.txt");
  // Only docs is given. The path of docs2 begins with the same characters, so a comparison of keys
  // that did not stop at the slash would take other.txt for a vanished file of docs.
  ASSERT_EQ(engine.Index(c.get(), {dir.path() + "/docs"}), 0);
  // gone.txt and long-gone.txt are removed, keep.txt and long-kept.txt are unchanged. The fifth
  // document, other.txt, is in neither count and is the only one still found by "gone".
  EXPECT_EQ(engine.lastReport.removed, 2);
  EXPECT_EQ(engine.lastReport.unchanged, 2);
  VdkSearch gone = engine.Search("gone");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(engine.Column(gone, "source"), (std::vector<std::string>{"other.txt"}));
  VdkSearch kept = engine.Search("kept");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(engine.Info(kept).retrieved, 2);
}

// Three paths are given, two folders and a single file, and each makes a round of its own: 40 + 1
// + 1 documents. The loop replays the recorded events and checks that values rise from 0 to 1000
// within a round and start over with the next.
TEST(IndexEventsTest, ProgressRisesPerRoundAndEndsAtOneThousand) {
  TempDir dir;
  for (int i = 0; i < 40; ++i)
    dir.Write("one/f" + std::to_string(i) + ".txt", "text number " + std::to_string(i));
  dir.Write("two/g.txt", "second folder");
  std::string alone = dir.Write("alone.txt", "a file alone");
  Engine engine;
  Events events;
  std::string path = dir.path() + "/c";
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = path.c_str();
  ASSERT_EQ(VdkCollectionCreate(engine.session, &create), 0);
  VdkCollection c = engine.Open(path, &events);
  ASSERT_EQ(engine.Index(c, {dir.path() + "/one", dir.path() + "/two", alone}, 0, 7), 0);
  EXPECT_EQ(engine.lastReport.added, 42);

  // Starts at 1 because the first round is not announced: a round event stands between two rounds,
  // so three rounds bring two of them.
  int rounds = 1;
  int last = 0;
  int thousands = 0;
  for (const auto& p : events.progress) {
    ASSERT_TRUE(p.phase == VDK_PHASE_SCAN || p.phase == VDK_PHASE_INDEX);
    if (p.kind == VDK_PROGRESS_ROUND) {
      EXPECT_EQ(last, 1000);  // the previous round had ended
      ++rounds;
      last = 0;
      continue;
    }
    ASSERT_EQ(p.kind, VDK_PROGRESS_VALUE);
    // A value may be repeated but may not fall. Since 1000 is counted each time it is seen, a
    // total of three also means that no round reports it twice.
    EXPECT_GE(p.value, last);
    EXPECT_LE(p.value, 1000);
    if (p.value == 1000) ++thousands;
    last = p.value;
  }
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(thousands, 3);
  EXPECT_EQ(last, 1000);
  EXPECT_GT(events.progress.size(), 10u);
  // Every event has to name the handle the job was started on.
  for (VdkCollection e : events.collections) EXPECT_EQ(e, c);
}

// Both kinds of event would have a cause here: the run makes progress and bad.pdf fails. With the
// mask set to bad keys the recorder must get that one key and no progress.
TEST(IndexEventsTest, EventMaskSelectsTheEvents) {
  TempDir dir;
  dir.Write("docs/ok.txt", "fine");
  dir.Write("docs/bad.pdf", "not a pdf");
  Engine engine;
  std::string path = dir.path() + "/c";
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = path.c_str();
  ASSERT_EQ(VdkCollectionCreate(engine.session, &create), 0);
  Events events;
  // The argument block is filled by hand because the mask is set in it, next to the callback and
  // its context.
  auto arg = VdkBlock<VdkCollectionOpenArg>();
  arg.path = path.c_str();
  arg.eventCallback = RecordEvent;
  arg.eventContext = &events;
  arg.eventMask = VDK_EVENT_BAD_KEYS;
  VdkCollection c = nullptr;
  ASSERT_EQ(VdkCollectionOpen(engine.session, &c, &arg), 0);
  ASSERT_EQ(engine.Index(c, {dir.path() + "/docs"}), 0);
  EXPECT_TRUE(events.progress.empty());
  EXPECT_EQ(events.badKeys, (std::vector<std::string>{dir.path() + "/docs/bad.pdf"}));
}

// Holds an indexing job inside its first progress event until released.
struct Gate {
  // Guards both flags below, which are shared by the thread that runs the job and the thread of
  // the test.
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
  // Static because the engine takes a plain function; the Gate arrives as the context. The first
  // event sets entered, wakes WaitEntered and then waits. Waiting releases the mutex, which is
  // what lets WaitEntered and Open take it meanwhile. Once open is true, later events pass without
  // a stop.
  static int16_t Callback(void* context, const VdkCollectionEvent*) {
    auto* g = static_cast<Gate*>(context);
    std::unique_lock<std::mutex> lock(g->m);
    g->entered = true;
    g->cv.notify_all();
    // The condition is checked before sleeping and after each waking, so neither an early Open nor
    // a spurious wake-up does harm.
    g->cv.wait(lock, [g] { return g->open; });
    return 0;
  }
  // Returns at once if the job has already reached the callback. It has no time limit, so a job
  // that sends no event would block the test here.
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return entered; });
  }
  // Nothing sets open back to false, so a Gate can hold back one job and a second test needs a new
  // one.
  void Open() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
};

// Holds a job inside its callback and tries to start two more, through the same handle and through
// another handle on the same collection. The two are refused for different reasons and with
// different statuses.
TEST(IndexWriterTest, OneWriterAtATime) {
  TempDir dir;
  WriteCorpus(dir);
  Engine engine;
  std::string path = dir.path() + "/c";
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = path.c_str();
  ASSERT_EQ(VdkCollectionCreate(engine.session, &create), 0);
  // Creating does not open or replace a collection that is already there.
  EXPECT_EQ(VdkCollectionCreate(engine.session, &create), VDK_ERR_EXISTS);

  Gate gate;
  auto open = VdkBlock<VdkCollectionOpenArg>();
  open.path = path.c_str();
  open.eventCallback = Gate::Callback;
  open.eventContext = &gate;
  VdkCollection first = nullptr;
  ASSERT_EQ(VdkCollectionOpen(engine.session, &first, &open), 0);
  VdkCollection second = engine.Open(path);

  // Kept in a variable because paths stores the pointer from c_str(), which a temporary string
  // would leave dangling.
  std::string docs = dir.path() + "/docs";
  const char* paths[] = {docs.c_str()};
  auto arg = VdkBlock<VdkIndexArg>();
  arg.pathCount = 1;
  arg.paths = paths;
  VdkIndexJob job = nullptr;
  ASSERT_EQ(VdkIndexStart(first, &arg, &job), 0);
  // From here on the job is known to be running and cannot end before the gate opens. Without this
  // wait the refusals below would depend on which thread is faster.
  gate.WaitEntered();
  EXPECT_EQ(VdkIndexJobRunning(job), 1);
  // Emptied so that the two messages counted below are those of the two refused starts.
  engine.messages.clear();
  // VDK_ERR_BUSY means this handle already has a job; VDK_ERR_LOCKED on the next line means the
  // collection is being written through another handle.
  EXPECT_EQ(VdkIndexStart(first, &arg, nullptr), VDK_ERR_BUSY);
  EXPECT_EQ(VdkIndexStart(second, &arg, nullptr), VDK_ERR_LOCKED);
  EXPECT_EQ(engine.messages.size(), 2u);
  // Has to come before the wait for the job, which would otherwise never return: the job sits in
  // the callback until the gate opens.
  gate.Open();
  EXPECT_EQ(VdkIndexJobWait(job, nullptr), 0);
  EXPECT_EQ(VdkIndexJobRunning(job), 0);
  VdkIndexJobFree(job);
  // Once the first writer is done the second may write.
  EXPECT_EQ(engine.Index(second, {docs}), 0);
  // All five documents are unchanged, so the first job did commit its work although other starts
  // were refused meanwhile.
  EXPECT_EQ(engine.lastReport.unchanged, 5);
}

// The first half compacts a collection while a handle on it is open: that handle must keep
// working, and so must one opened afterwards. The second half uses a Gate to hold a writer and
// checks that compacting is refused, not queued, as long as it runs.
TEST(IndexWriterTest, CompactingKeepsTheDocumentsAndWaitsForWriters) {
  TempDir dir;
  WriteCorpus(dir);
  Engine engine;
  std::string path = dir.path() + "/c";
  ASSERT_EQ(engine.Build(path, {dir.path() + "/docs"}), 0);
  VdkCollection before = engine.Open(path);  // open while the collection is replaced
  auto arg = VdkBlock<VdkCollectionCompactArg>();
  arg.path = path.c_str();
  ASSERT_EQ(VdkCollectionCompact(engine.session, &arg), 0);
  // The copy that was replaced must not be left beside the collection.
  EXPECT_FALSE(std::filesystem::exists(path + ".old"));
  auto infoArg = VdkBlock<VdkCollectionInfoArg>();
  VdkCollectionInfo* info = nullptr;
  ASSERT_EQ(VdkCollectionGetInfo(before, &infoArg, &info), 0);
  EXPECT_EQ(info->documentCount, 5u);
  VdkCollectionInfoFree(info);
  // The search is given its handle explicitly, here the one from before the compaction and below
  // the new one. The two have to find the same three documents.
  EXPECT_EQ(engine.Info(engine.Search("dog", {before})).retrieved, 3);
  VdkCollection c = engine.Open(path);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(engine.Info(engine.Search("dog", {c})).retrieved, 3);
  ASSERT_EQ(engine.Index(c, {dir.path() + "/docs"}), 0);
  // Compacting has to keep what the indexer compares files against; otherwise this run would read
  // them all again.
  EXPECT_EQ(engine.lastReport.unchanged, 5);

  Gate gate;
  auto open = VdkBlock<VdkCollectionOpenArg>();
  open.path = path.c_str();
  open.eventCallback = Gate::Callback;
  open.eventContext = &gate;
  VdkCollection writer = nullptr;
  ASSERT_EQ(VdkCollectionOpen(engine.session, &writer, &open), 0);
  std::string docs = dir.path() + "/docs";
  const char* paths[] = {docs.c_str()};
  auto index = VdkBlock<VdkIndexArg>();
  index.pathCount = 1;
  index.paths = paths;
  VdkIndexJob job = nullptr;
  ASSERT_EQ(VdkIndexStart(writer, &index, &job), 0);
  gate.WaitEntered();
  // The writer is known to be inside its callback at this point, so the lock is held for certain.
  EXPECT_EQ(VdkCollectionCompact(engine.session, &arg), VDK_ERR_LOCKED);
  // Opened before the job is freed, as a job still held in its callback could not come to an end.
  gate.Open();
  VdkIndexJobFree(job);
  std::string missing = dir.path() + "/none";
  // The same argument block is used again with another path; missing keeps the string alive for
  // the call.
  arg.path = missing.c_str();
  EXPECT_EQ(VdkCollectionCompact(engine.session, &arg), VDK_ERR_NOT_FOUND);
}

// The job is started without asking for its handle, so the test has nothing to wait on or free.
// Closing the collection is the only thing that ends it.
TEST(IndexWriterTest, ClosingACollectionStopsItsDetachedJob) {
  TempDir dir;
  for (int i = 0; i < 300; ++i) dir.Write("docs/f" + std::to_string(i) + ".txt", "some words");
  Engine engine;
  std::string path = dir.path() + "/c";
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = path.c_str();
  ASSERT_EQ(VdkCollectionCreate(engine.session, &create), 0);
  VdkCollection c = engine.Open(path);
  std::string docs = dir.path() + "/docs";
  const char* paths[] = {docs.c_str()};
  auto arg = VdkBlock<VdkIndexArg>();
  arg.pathCount = 1;
  arg.paths = paths;
  arg.batchSize = 50;
  ASSERT_EQ(VdkIndexStart(c, &arg, nullptr), 0);
  ASSERT_EQ(VdkCollectionClose(c), 0);  // waits for the job; committed batches stay
  VdkCollection again = engine.Open(path);
  ASSERT_NE(again, nullptr);
  VdkSearch s = engine.Search("words");
  ASSERT_NE(s, nullptr);
  // How far the job gets before the close is left open. With batches of 50 the count may be 0, 50
  // and so on up to 300, but a number such as 130 would mean that part of a batch was kept.
  EXPECT_EQ(engine.Info(s).retrieved % 50 == 0 || engine.Info(s).retrieved == 300, true);
}

// A child process indexes 400 files and is killed about half-way by its own callback. The parent
// then opens what is left, checks that it holds whole batches, and finishes the work with a second
// run.
TEST(IndexWriterTest, KilledIndexerLeavesACollectionThatOpensAndSearches) {
  TempDir dir;
  for (int i = 0; i < 400; ++i) {
    dir.Write("docs/f" + std::to_string(i) + ".txt", "kill test document " + std::to_string(i));
  }
  std::string path = dir.path() + "/c";
  {
    // This engine is gone at the end of the block, before the fork, so the child does not inherit
    // an open session.
    Engine engine;
    auto create = VdkBlock<VdkCollectionCreateArg>();
    create.path = path.c_str();
    ASSERT_EQ(VdkCollectionCreate(engine.session, &create), 0);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path, so it never returns into the test framework. The
  // codes 3, 4 and 5 tell the parent which step was reached if the kill did not happen.
  if (child == 0) {
    Engine engine;
    auto open = VdkBlock<VdkCollectionOpenArg>();
    open.path = path.c_str();
    // SIGKILL cannot be caught, so no destructor or final commit runs. A lambda without captures
    // converts to the plain function pointer the engine takes.
    open.eventCallback = [](void*, const VdkCollectionEvent* e) -> int16_t {
      if ((e->flags & VDK_EVENT_PROGRESS) && e->progressValue >= 500) kill(getpid(), SIGKILL);
      return 0;
    };
    VdkCollection c = nullptr;
    if (VdkCollectionOpen(engine.session, &c, &open) != 0) _exit(3);
    std::string docs = dir.path() + "/docs";
    const char* paths[] = {docs.c_str()};
    auto arg = VdkBlock<VdkIndexArg>();
    arg.pathCount = 1;
    arg.paths = paths;
    arg.batchSize = 25;
    VdkIndexJob job = nullptr;
    if (VdkIndexStart(c, &arg, &job) != 0) _exit(4);
    // Keeps the child's main thread here while the job goes on to the event that kills the
    // process.
    VdkIndexJobWait(job, nullptr);
    _exit(5);  // not reached: the callback kills the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WIFSIGNALED is true only if a signal ended the child; an ordinary exit fails here and prints
  // its code.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);

  Engine engine;
  ASSERT_NE(engine.Open(path), nullptr);
  VdkSearch s = engine.Search("kill");
  ASSERT_NE(s, nullptr);
  int found = engine.Info(s).retrieved;
  // Progress of 500 out of 1000 stands for about 200 of the 400 files. The lower bound of 150
  // leaves room for two batches of 25 that were not yet committed at the kill.
  EXPECT_GE(found, 150);
  EXPECT_LT(found, 400);
  EXPECT_EQ(found % 25, 0);  // whole batches only
  // The next run completes the collection, skipping what was committed.
  VdkCollection c = engine.Open(path);
  ASSERT_EQ(engine.Index(c, {dir.path() + "/docs"}), 0);
  // The two counts must add up to 400: with 175 documents found after the kill, 175 are unchanged
  // and 225 are added.
  EXPECT_EQ(engine.lastReport.unchanged, found);
  EXPECT_EQ(engine.lastReport.added, 400 - found);
}

// The file is there when the folder is listed and gone when its turn comes. That makes it a bad
// key with a reason of its own, different from "file does not exist" for a path that was missing
// from the start, and the run goes on and returns 0.
TEST(IndexWriterTest, FileVanishingDuringIndexingIsABadKey) {
  TempDir dir;
  dir.Write("docs/a.txt", "first");
  std::string victim = dir.Write("docs/z.txt", "last");
  Engine engine;
  std::string path = dir.path() + "/c";
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = path.c_str();
  ASSERT_EQ(VdkCollectionCreate(engine.session, &create), 0);
  // The callback gets a single context pointer, so the path to delete and the event recorder
  // travel in one struct.
  struct Context {
    std::string victim;
    Events events;
  } context{victim, {}};
  auto open = VdkBlock<VdkCollectionOpenArg>();
  open.path = path.c_str();
  open.eventCallback = [](void* ctx, const VdkCollectionEvent* e) -> int16_t {
    auto* k = static_cast<Context*>(ctx);
    // Once the folder was listed, the last file goes away.
    if ((e->flags & VDK_EVENT_PROGRESS) && e->phase == VDK_PHASE_INDEX && e->progressValue == 0) {
      // If the event should come twice, the second unlink just fails; its result is not looked at.
      unlink(k->victim.c_str());
    }
    // Passes the event on to the usual recorder, so the bad keys can be compared as in the other
    // tests.
    return RecordEvent(&k->events, e);
  };
  open.eventContext = &context;
  VdkCollection c = nullptr;
  ASSERT_EQ(VdkCollectionOpen(engine.session, &c, &open), 0);
  ASSERT_EQ(engine.Index(c, {dir.path() + "/docs"}), 0);
  EXPECT_EQ(context.events.badKeys, (std::vector<std::string>{victim}));
  EXPECT_EQ(engine.lastFailures[victim], "file vanished during indexing");
  EXPECT_EQ(engine.lastReport.added, 1);
}

// Opening has to fail with a status that tells a missing path from one that holds something else,
// and with a single message naming the path. Creating below a folder that does not exist is an I/O
// failure, so parent folders are not made on the way.
TEST(IndexCollectionTest, MissingOrDamagedCollectionsAreClearFailures) {
  TempDir dir;
  Engine engine;
  const struct {
    std::string path;
    VdkStatus status;
  } cases[] = {
      {dir.path() + "/nothing-here", VDK_ERR_NOT_FOUND},
      {dir.Write("plain-file", "not a database"), VDK_ERR_NOT_COLLECTION},
      {dir.Write("damaged/iamglass", "garbage"), VDK_ERR_NOT_COLLECTION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared for each case, so that the count of one below refers to this open alone.
    engine.messages.clear();
    EXPECT_EQ(engine.Open(c.path), nullptr);
    EXPECT_EQ(engine.lastStatus, c.status);
    ASSERT_EQ(engine.messages.size(), 1u);
    EXPECT_NE(engine.messages[0].find(c.path), std::string::npos);
  }
  auto create = VdkBlock<VdkCollectionCreateArg>();
  std::string deep = dir.path() + "/no/such/parent/c";
  create.path = deep.c_str();
  EXPECT_EQ(VdkCollectionCreate(engine.session, &create), VDK_ERR_IO);
}

// A stub is a text file with one line per database, "auto" and a path, and opens like a
// collection. The second half searches the stub together with a third collection, so that three
// databases stand behind two handles.
TEST(IndexCollectionTest, StubFileCombinesCollections) {
  TempDir dir;
  dir.Write("one/x.txt", "stub word alpha\n");
  dir.Write("two/y.txt", "stub word beta\n");
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/c1", {dir.path() + "/one"}), 0);
  ASSERT_EQ(engine.Build(dir.path() + "/c2", {dir.path() + "/two"}), 0);
  std::string stub =
      dir.Write("both.stub", "auto " + dir.path() + "/c1\nauto " + dir.path() + "/c2\n");
  VdkCollection c = engine.Open(stub);
  ASSERT_NE(c, nullptr);
  VdkSearch s = engine.Search("stub", {c});
  ASSERT_NE(s, nullptr);
  // Sorted before comparing, because the order of the two results is not what is tested here.
  EXPECT_EQ(Sorted(engine.Column(s, "source")), (std::vector<std::string>{"x.txt", "y.txt"}));
  EXPECT_EQ(engine.HitTerms(s, 0), (std::vector<std::string>{"stub"}));

  // Documents map back to the handle of the collection they came through,
  // however many databases the stub holds.
  dir.Write("three/z.txt", "stub word gamma\n");
  ASSERT_EQ(engine.Build(dir.path() + "/c3", {dir.path() + "/three"}), 0);
  VdkCollection c3 = engine.Open(dir.path() + "/c3");
  VdkSearch mixed = engine.Search("stub", {c, c3});
  auto sources = engine.Column(mixed, "source");
  // Stops the test on another count, as the loop below reads sources[0] to sources[2].
  ASSERT_EQ(sources.size(), 3u);
  for (int r = 0; r < 3; ++r) {
    VdkDocId id = 0;
    // From the row to the document's id, and from there to the handle and the number within it.
    // Row and source belong together because both come from the same search.
    ASSERT_EQ(VdkSearchNthToDocId(mixed, r, &id, nullptr), 0);
    auto arg = VdkBlock<VdkDocMapArg>();
    arg.docId = id;
    VdkDocMapRecord* map = nullptr;
    ASSERT_EQ(VdkDocMap(engine.searchSession, &arg, &map), 0);
    EXPECT_EQ(map->collection, sources[r] == "z.txt" ? c3 : c) << sources[r];
    // The stub counts through its databases, so x.txt is 1 and y.txt is 2 although each is the
    // first document of its own collection. z.txt is number 1 of c3.
    EXPECT_EQ(map->docNumber, sources[r] == "y.txt" ? 2u : 1u);  // the stub numbers x, y
    VdkDocMapFree(map);
  }
}

TEST(IndexCollectionTest, InfoListsTheFieldsAndCountsDocuments) {
  TempDir dir;
  WriteCorpus(dir);
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/c", {dir.path() + "/docs"}), 0);
  VdkCollection c = engine.Open(dir.path() + "/c");
  auto arg = VdkBlock<VdkCollectionInfoArg>();
  // The other tests read only the document count and leave this member as it is; here the list of
  // fields is read too.
  arg.infoLevel = 11;
  VdkCollectionInfo* info = nullptr;
  ASSERT_EQ(VdkCollectionGetInfo(c, &arg, &info), 0);
  std::vector<std::string> names;
  for (int i = 0; i < info->fieldCount; ++i) names.push_back(info->fields[i].name);
  // Checks that these fields are among those listed; further ones are allowed.
  for (const char* required : {"vdkvgwkey", "source", "date", "title", "size", "mimetype"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), required), names.end()) << required;
  }
  EXPECT_EQ(info->documentCount, 5u);
  VdkCollectionInfoFree(info);
}

// A commit that fails (here through the engine's fault seam, as on a full
// disk) ends the job with its status, an end event that says why, and no
// progress of 1000; the next job ends with a successful end event.
TEST(IndexFailureTest, AFailedCommitEndsTheJobWithAnEventThatSaysWhy) {
  TempDir dir;
  WriteCorpus(dir);
  Engine engine;
  std::string path = dir.path() + "/coll";
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = path.c_str();
  ASSERT_EQ(VdkCollectionCreate(engine.session, &create), 0);
  Events events;
  VdkCollection c = engine.Open(path, &events);
  ASSERT_NE(c, nullptr);
  // Set just before the run and unset just after it, ahead of the checks: a failed ASSERT leaves
  // the test at once and would hand the fault on to the tests after it.
  setenv("RORARO_ENGINE_FAIL_AT", "index-commit", 1);
  VdkStatus failed = engine.Index(c, {dir.path() + "/docs"});
  unsetenv("RORARO_ENGINE_FAIL_AT");
  EXPECT_EQ(failed, VDK_ERR_DATABASE);
  EXPECT_EQ(engine.lastReport.status, VDK_ERR_DATABASE);
  // Exactly one end event, also for a failed run; the next lines read its first element.
  ASSERT_EQ(events.ends.size(), 1u);
  EXPECT_EQ(events.ends[0].status, VDK_ERR_DATABASE);
  EXPECT_NE(events.ends[0].reason.find("No space left on device"), std::string::npos)
      << events.ends[0].reason;
  // The failure belongs to no single document, so it is listed under the path of the collection.
  EXPECT_EQ(engine.lastFailures[path], events.ends[0].reason);
  // Makes sure there is an event before back() is used on the list here and in the next line.
  ASSERT_FALSE(events.progress.empty());
  EXPECT_LT(events.progress.back().value, 1000);
  EXPECT_EQ(events.collections.back(), c);

  // The same handle is used again, so a failed commit must not leave it locked or unusable.
  EXPECT_EQ(engine.Index(c, {dir.path() + "/docs"}), VDK_OK);
  ASSERT_EQ(events.ends.size(), 2u);
  EXPECT_EQ(events.ends[1].status, VDK_OK);
  EXPECT_EQ(events.ends[1].reason, "");
  EXPECT_EQ(events.progress.back().value, 1000);
}

// A run's batches reach the disk at its end: when that fails (here through
// the fault seam) the run ends with VDK_ERR_IO and says why, and what it
// committed stays.
TEST(IndexFailureTest, ARunWhoseCommitsCannotReachTheDiskFailsAndSaysWhy) {
  TempDir dir;
  WriteCorpus(dir);
  Engine engine;
  std::string path = dir.path() + "/coll";
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = path.c_str();
  ASSERT_EQ(VdkCollectionCreate(engine.session, &create), 0);
  Events events;
  VdkCollection c = engine.Open(path, &events);
  ASSERT_NE(c, nullptr);
  // The fault sits later than in the test above: the commits succeed and only the step that brings
  // them to the disk fails. That is why the status is VDK_ERR_IO here and VDK_ERR_DATABASE there.
  setenv("RORARO_ENGINE_FAIL_AT", "index-sync", 1);
  VdkStatus failed = engine.Index(c, {dir.path() + "/docs"});
  unsetenv("RORARO_ENGINE_FAIL_AT");
  EXPECT_EQ(failed, VDK_ERR_IO);
  ASSERT_EQ(events.ends.size(), 1u);
  EXPECT_EQ(events.ends[0].status, VDK_ERR_IO);
  EXPECT_NE(events.ends[0].reason.find("collection cannot be written to the disk"),
            std::string::npos)
      << events.ends[0].reason;
  auto arg = VdkBlock<VdkCollectionInfoArg>();
  VdkCollectionInfo* info = nullptr;
  ASSERT_EQ(VdkCollectionGetInfo(c, &arg, &info), 0);
  // The five documents can be read although the run reported a failure, so a failed status does
  // not mean that nothing was added.
  EXPECT_EQ(info->documentCount, 5u);
  VdkCollectionInfoFree(info);
  EXPECT_EQ(engine.Index(c, {dir.path() + "/docs"}), VDK_OK);
}

// A file of several documents whose writing fails part-way (here through
// the fault seam, as on a full disk) leaves none of them: the next run reads
// it again and finds every message, instead of taking it as unchanged with
// messages missing.
TEST(IndexFailureTest, AFileWhoseDocumentsCannotAllBeWrittenLeavesNoneOfThem) {
  TempDir dir;
  dir.Write("docs/a.txt", "a plain text about otters\n");
  dir.Write("docs/box.mbox",
            "From alice Tue Mar  1 10:00:00 2022\nFrom: a@example.org\nSubject: One\n\n"
            "firstbody\n\nFrom bob Wed Mar  2 10:00:00 2022\nFrom: b@example.org\n"
            "Subject: Two\n\nsecondbody\n\nFrom carol Thu Mar  3 10:00:00 2022\n"
            "From: c@example.org\nSubject: Three\n\nthirdbody\n");
  Engine engine;
  std::string path = dir.path() + "/coll";
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = path.c_str();
  ASSERT_EQ(VdkCollectionCreate(engine.session, &create), 0);
  VdkCollection c = engine.Open(path);
  ASSERT_NE(c, nullptr);
  // Asks for the information anew on each call, so it can be used before and after a run. The
  // number is copied out before the block that holds it is freed, and is 0 if the call gave none.
  auto count = [&] {
    auto arg = VdkBlock<VdkCollectionInfoArg>();
    VdkCollectionInfo* info = nullptr;
    EXPECT_EQ(VdkCollectionGetInfo(c, &arg, &info), 0);
    const auto n = info != nullptr ? info->documentCount : 0;
    VdkCollectionInfoFree(info);
    return n;
  };
  setenv("RORARO_ENGINE_FAIL_AT", "index-later-document", 1);
  // The text file and the mailbox are in one run; if the mailbox kept its first message here, the
  // next run could take the whole file as done.
  EXPECT_EQ(engine.Index(c, {dir.path() + "/docs"}), VDK_ERR_DATABASE);
  unsetenv("RORARO_ENGINE_FAIL_AT");
  EXPECT_LE(count(), 1u);  // a.txt at most, no message of the mailbox
  EXPECT_EQ(engine.Index(c, {dir.path() + "/docs"}), VDK_OK);
  // One text and three messages, which shows that the second run read the mailbox from its start.
  EXPECT_EQ(count(), 4u);
}

}  // namespace
}  // namespace enginetest
