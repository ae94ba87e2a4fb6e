// The indexing module (through dlopen, as the host calls it) and the
// roraro-index command, run as a program.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "run_command.h"
#include "corpus.h"

// Drives the indexing module through dlopen and the command-line indexer as a child process, both
// found beside the running test binary. The module test passes arguments as arrays of untyped
// slots, starts a job on another thread and waits for the events it sends to a callback. The
// command tests judge runs by exit code and printed text: 0 for success, 1 when a document failed,
// 2 for wrong usage, 3 when the collection is missing or held by a watcher. Each test works in its
// own temporary folder.
struct GlobalData;

namespace enginetest {
namespace {

// Follows the /proc/self/exe link, so the result does not depend on the working directory.
// read_symlink throws if the link cannot be read.
std::string BinaryFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

using ModuleFunction = int32_t (*)(GlobalData*, void**);

TEST(IndexModuleTest, IndexFolderStartsInTheBackgroundAndReportsEvents) {
  // RTLD_NOW resolves every function at load, so an unresolved one fails here and not in the
  // middle of a job; RTLD_LOCAL keeps the module's symbols out of later lookups.
  void* lib = dlopen((BinaryFolder() + "/roraro-indexer.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto indexFolder = reinterpret_cast<ModuleFunction>(dlsym(lib, "IndexFolder"));
  auto createCollection = reinterpret_cast<ModuleFunction>(dlsym(lib, "CreateCollection"));
  ASSERT_TRUE(indexFolder && createCollection);

  TempDir dir;
  WriteCorpus(dir);
  dir.Write("docs/bad.pdf", "broken");
  Engine engine;
  std::string path = dir.path() + "/coll";
  void* create[] = {engine.session, const_cast<char*>(path.c_str()), nullptr};
  ASSERT_EQ(createCollection(nullptr, create), 0);
  EXPECT_LT(createCollection(nullptr, create), 0);  // exists now
  // The job's thread records the events; the test reads them once the last
  // one (1000 after the commit) has arrived.
  struct Context {
    Events events;
    // Atomic because the job's thread sets it while the test polls it; seeing true also makes the
    // events recorded before it visible.
    std::atomic<bool> done{false};
  } context;
  auto open = VdkBlock<VdkCollectionOpenArg>();
  open.path = path.c_str();
  // The lambda captures nothing, so it converts to a plain C function pointer; its state has to
  // come in through ctx.
  open.eventCallback = [](void* ctx, const VdkCollectionEvent* e) -> int16_t {
    auto* k = static_cast<Context*>(ctx);
    RecordEvent(&k->events, e);
    // Set only after RecordEvent: the other order would let the test read the events while the
    // last one is still being stored.
    if ((e->flags & VDK_EVENT_PROGRESS) && e->progressValue == 1000) k->done = true;
    return 0;
  };
  open.eventContext = &context;
  VdkCollection c = nullptr;
  ASSERT_EQ(VdkCollectionOpen(engine.session, &c, &open), 0);
  Events& events = context.events;

  std::string docs = dir.path() + "/docs";
  // The codes tell which slot is missing: 1 the session, 2 the collection, 3 the folder.
  void* notOpen[] = {engine.session, nullptr, nullptr};
  EXPECT_EQ(indexFolder(nullptr, notOpen), 2);
  void* noFolder[] = {engine.session, c, nullptr};
  EXPECT_EQ(indexFolder(nullptr, noFolder), 3);
  void* noSession[] = {nullptr};
  EXPECT_EQ(indexFolder(nullptr, noSession), 1);

  void* args[] = {engine.session, c, const_cast<char*>(docs.c_str()), nullptr};
  ASSERT_EQ(indexFolder(nullptr, args), 0);  // returns at once
  // Waits at most 6000 times 10 ms, about a minute, plus overhead.
  for (int i = 0; i < 6000 && !context.done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(context.done);
  ASSERT_EQ(VdkCollectionClose(c), 0);
  ASSERT_FALSE(events.progress.empty());
  EXPECT_EQ(events.progress.back().value, 1000);
  // The broken file is reported once, under the folder as it was passed in plus its name.
  EXPECT_EQ(events.badKeys, (std::vector<std::string>{docs + "/bad.pdf"}));
  // A fresh open reads what the job left on disk, not the state of the handle closed above.
  ASSERT_NE(engine.Open(path), nullptr);
  EXPECT_EQ(engine.Info(engine.Search("")).retrieved, 5);
  dlclose(lib);
}

TEST(IndexToolTest, IndexesSummarisesAndSearches) {
  TempDir dir;
  WriteCorpus(dir);
  std::string tool = BinaryFolder() + "/roraro-index";
  std::string coll = dir.path() + "/coll";
  std::string out;
  EXPECT_EQ(RunCommand(tool + " --help", &out, false), 0);
  EXPECT_NE(out.find("Usage: roraro-index"), std::string::npos);
  EXPECT_EQ(RunCommand(tool, &out, false), 2);
  // A collection without any source is wrong usage, like no arguments at all or a batch size that
  // is not a number.
  EXPECT_EQ(RunCommand(tool + " " + coll, &out, false), 2);
  EXPECT_EQ(RunCommand(tool + " --batch zero " + coll + " x", &out, false), 2);

  ASSERT_EQ(RunCommand(tool + " -q " + coll + " " + dir.path() + "/docs", &out, false), 0);
  EXPECT_NE(out.find("Documents added:     5"), std::string::npos) << out;
  EXPECT_NE(out.find("Time:"), std::string::npos);

  dir.Write("docs/bad.pdf", "broken");
  // One unreadable file makes the run return 1, though the five documents from the first run are
  // still recognised as unchanged.
  ASSERT_EQ(RunCommand(tool + " " + coll + " " + dir.path() + "/docs", &out, false), 1);
  EXPECT_NE(out.find("Documents unchanged: 5"), std::string::npos) << out;
  EXPECT_NE(out.find(dir.path() + "/docs/bad.pdf: PDF cannot be opened"), std::string::npos) << out;

  ASSERT_EQ(RunCommand(tool + " --search zebras " + coll, &out, false), 0);
  EXPECT_NE(out.find("1 documents match"), std::string::npos) << out;
  EXPECT_NE(out.find("about [zebras] and"), std::string::npos) << out;
  EXPECT_EQ(RunCommand(tool + " --search zebras " + dir.path() + "/nothing", &out, false), 3);
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// roraro-index --watch keeps the collection current until interrupted; a
// second run on the collection meanwhile says who keeps it and leaves it.
TEST(IndexToolTest, WatchKeepsTheCollectionCurrentUntilInterrupted) {
  TempDir dir;
  WriteCorpus(dir);
  const std::string tool = BinaryFolder() + "/roraro-index";
  const std::string coll = dir.path() + "/coll";
  const std::string docs = dir.path() + "/docs";
  const std::string log = dir.path() + "/watch.log";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The log is opened again in append mode for stderr, so this second open does not empty it.
    // The codes 126 and 127 tell a failed redirection from a failed exec.
    if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(126);
    execl(tool.c_str(), tool.c_str(), "-q", "--watch", coll.c_str(), docs.c_str(), nullptr);
    _exit(127);
  }
  // Its first run is over once it says that it watches.
  auto logText = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (int i = 0; i < 200 && logText().find("watching") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(logText().find("roraro-index: watching"), std::string::npos) << logText();
  std::string out;
  int second = -1;
  // Repeats the run until it is refused with 3, for at most 200 tries; 2>&1 brings the refusal
  // from stderr into out.
  for (int i = 0; i < 200 && second != 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    second = RunCommand("(" + tool + " -q " + coll + " " + docs + " 2>&1)", &out, false);
  }
  EXPECT_EQ(second, 3);
  EXPECT_NE(out.find("roraro-index --watch (process " + std::to_string(child) + ") keeps " + coll +
                     " current"),
            std::string::npos)
      << out;
  // No indexing run is started by the test between this write and the interrupt, so a hit for
  // wombat must come from the watcher.
  dir.Write("docs/new.txt", "A wombat arrives.\n");
  for (int i = 0; i < 200; ++i) {
    RunCommand(tool + " --search wombat " + coll, &out, false);
    if (out.find("1 documents match") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(out.find("1 documents match"), std::string::npos) << out;
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A process killed by SIGINT would fail WIFEXITED; the watcher has to catch the signal and exit
  // with 0 itself.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Once it stopped, the collection has no watcher and takes runs again.
  EXPECT_EQ(RunCommand(tool + " -q " + coll + " " + docs, &out, false), 0) << out;
}

}  // namespace
}  // namespace enginetest
