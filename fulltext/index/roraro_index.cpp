// roraro-index: creates and updates a collection from folders and files,
// with a progress bar on a terminal, and searches a collection from the
// command line.
#include <getopt.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vdk.h"

namespace {

// Exit statuses.
constexpr int kExitOk = 0;
// Given only when the run itself ended well: a stopped or interrupted run has its own status,
// whatever failed in it.
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCollection = 3;
constexpr int kExitInterrupted = 4;
// A run compacts the collection after it when it changed at least one
// document in this many.
constexpr int64_t kCompactShare = 10;

// Repeats values set in the code: the ten results are the default in Options, the tenth of the
// collection is kCompactShare, and the exit statuses are the constants above. A change there needs
// one here.
constexpr const char* kUsage =
    "Usage: roraro-index [OPTIONS] COLLECTION FOLDER|FILE...\n"
    "       roraro-index --search QUERY [OPTIONS] COLLECTION\n"
    "\n"
    "Creates the collection COLLECTION (a folder) when it does not exist and\n"
    "indexes the folders (recursively) and files into it: plain text, HTML,\n"
    "PDF, RTF, OpenDocument and Office Open XML documents, EPUB e-books, mail\n"
    "(.eml and mbox), the members of archives (zip, tar, 7z), and compressed\n"
    "files of those. Run again, it updates the collection:\n"
    "unchanged files are skipped, changed ones read again, and documents whose\n"
    "files vanished from a given folder are removed. Changes are committed in\n"
    "batches, so an interrupted run keeps what it committed.\n"
    "\n"
    "Options:\n"
    "  -f, --force         read unchanged files again\n"
    "  -k, --keep          keep documents whose files vanished\n"
    "  -b, --batch N       documents per commit at most (default: batches sized\n"
    "                      by their postings, growing with the collection)\n"
    "  -j, --threads N     threads reading files (default: one per core)\n"
    "      --writers N     writers adding the documents of a run that fills a\n"
    "                      collection, each into a part merged at the end\n"
    "                      (default: one per two threads, up to 8, for runs of\n"
    "                      1,000 new files or more; 1: one writer)\n"
    "      --time-limit S  seconds the reading of one file may take (default 30)\n"
    "      --memory-limit M  megabytes of memory it may use (default 512)\n"
    "  -l, --locale NAME   stemming language (default english); use the Locale\n"
    "                      that the server searches with\n"
    "  -q, --quiet         no progress display\n"
    "      --no-compact    leave the tables as written (by default a run that\n"
    "                      changed a tenth of the collection or more compacts\n"
    "                      it after it); also one writer, unless --writers\n"
    "  -s, --search QUERY  search COLLECTION and show the best results, hits\n"
    "                      marked [like this]\n"
    "  -n, --count N       results shown by --search (default 10)\n"
    "  -w, --watch         after the run, keep the collection current by\n"
    "                      watching the folders until interrupted\n"
    "  -h, --help          show this help\n"
    "      --version       print the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 some documents could not be indexed, 2 bad usage,\n"
    "3 the collection cannot be created, opened or written (also while the\n"
    "server or another roraro-index --watch keeps it current), 4 interrupted.\n";

// Read by the loops of Index and Watch and never reset, so an interrupt that comes between the two
// still ends the watch at once.
std::atomic<bool> interrupted{false};

// Only stores a flag, as little else is allowed in a signal handler; the loops act on it at their
// next turn, after 50 or 200 ms.
void OnSignal(int) { interrupted = true; }

void PrintMessage(void*, const VdkMessage* message) {
  // Goes to standard error, which keeps search results and reports on standard output free of it.
  std::fprintf(stderr, "roraro-index: %s\n", message->text);
}

// Shows the progress that the collection's events report.
class ProgressDisplay {
 public:
  // The terminal test is made on standard error, where the progress goes, so the bar stays when
  // standard output is redirected.
  ProgressDisplay(bool quiet, int rounds)
      : quiet_(quiet), terminal_(isatty(STDERR_FILENO) == 1), rounds_(rounds) {}

  // The plain function that the engine's callback needs; context is the display that Index gave as
  // eventContext.
  static int16_t OnEvent(void* context, const VdkCollectionEvent* event) {
    static_cast<ProgressDisplay*>(context)->Event(*event);
    return 0;
  }

  void Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The bar redraws its line without ending it, so without this newline the report would begin
    // on the same line.
    if (!quiet_ && terminal_ && shown_) std::fputc('\n', stderr);
  }

 private:
  void Event(const VdkCollectionEvent& e) {
    // Keeps the counters and the drawn line whole when events and Finish come from different
    // threads.
    std::lock_guard<std::mutex> lock(mutex_);
    // One event may carry both flags, so failures are counted before the progress test can return.
    // They show up at the next drawing of the bar.
    if (e.flags & VDK_EVENT_BAD_KEYS) badKeys_ += e.badKeyCount;
    if (!(e.flags & VDK_EVENT_PROGRESS) || quiet_) return;
    if (e.progressKind == VDK_PROGRESS_ROUND) {
      // round_ starts at 1, so each of these events moves the display on to the next round. The -1
      // lets that round print its first value even when it is 0.
      ++round_;
      lastPrinted_ = -1;
      return;
    }
    int value = e.progressValue;
    if (terminal_) {
      constexpr int kWidth = 30;
      // Progress comes in thousandths: 450 fills 450 * 30 / 1000 = 13 of the 30 cells and is shown
      // as 45%.
      int filled = value * kWidth / 1000;
      // The precision cuts each literal to length, 13 marks and 17 dots for 450, so both must be
      // at least kWidth long. The blanks at the end are as long as " listing files" and wipe it
      // out when the phase changes.
      std::fprintf(stderr, "\rround %d/%d [%.*s%.*s] %3d%%%s", round_, rounds_, filled,
                   "##############################", kWidth - filled,
                   "..............................", value / 10,
                   e.phase == VDK_PHASE_SCAN ? " listing files" : "              ");
      if (badKeys_ > 0) std::fprintf(stderr, " %d failed", badKeys_);
      std::fflush(stderr);
      shown_ = true;
    } else if (value / 100 != lastPrinted_ / 100 || lastPrinted_ < 0) {
      // Plain lines, one per tenth, for logs and pipes.
      std::fprintf(stderr, "progress: round %d/%d %d%%\n", round_, rounds_, value / 10);
      // Tenths are compared, not values: after 230, a 290 prints nothing, as both give 2, while
      // 310 gives 3 and prints a line.
      lastPrinted_ = value;
    }
  }

  std::mutex mutex_;
  bool quiet_;
  bool terminal_;
  int rounds_;
  int round_ = 1;
  int lastPrinted_ = -1;
  int badKeys_ = 0;
  bool shown_ = false;
};

// A zero in batch, threads, writers and the two limits means not given, and ParseNumber lets no
// user enter it. Index hands these zeros on to the engine, except that --no-compact turns an unset
// writers into 1.
struct Options {
  bool force = false;
  bool keep = false;
  bool quiet = false;
  bool compact = true;
  bool watch = false;
  int batch = 0;
  int threads = 0;
  int writers = 0;
  int timeLimit = 0;
  int memoryLimit = 0;
  int count = 10;
  std::string locale = "english";
  std::string search;
  // Kept apart from the text, so that --search with an empty query still counts as a search.
  bool searching = false;
  std::string collection;
  std::vector<std::string> paths;
};

bool ParseNumber(const char* text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // Refuses an empty text, where end stays at the start, and trailing characters, as in "12x". A
  // number too large for long comes back as the largest long and fails the upper bound. *out is
  // untouched on failure.
  if (end == text || *end != 0 || v <= 0 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

// Returns kExitOk to go on, kExitUsage after telling what is wrong, and -1 when help or the
// version was printed and the program is to end with success.
int ParseOptions(int argc, char** argv, Options* o) {
  // The capital letters stand for options that have a long form only: they are absent from the
  // short list given to getopt_long, so -C is refused while --no-compact works.
  static const option kLong[] = {
      {"force", no_argument, nullptr, 'f'},
      {"keep", no_argument, nullptr, 'k'},
      {"batch", required_argument, nullptr, 'b'},
      {"locale", required_argument, nullptr, 'l'},
      {"quiet", no_argument, nullptr, 'q'},
      {"search", required_argument, nullptr, 's'},
      {"count", required_argument, nullptr, 'n'},
      {"help", no_argument, nullptr, 'h'},
      {"no-compact", no_argument, nullptr, 'C'},
      {"watch", no_argument, nullptr, 'w'},
      {"version", no_argument, nullptr, 'V'},
      {"threads", required_argument, nullptr, 'j'},
      {"time-limit", required_argument, nullptr, 'T'},
      {"memory-limit", required_argument, nullptr, 'M'},
      {"writers", required_argument, nullptr, 'W'},
      {nullptr, 0, nullptr, 0},
  };
  int c;
  while ((c = getopt_long(argc, argv, "fkb:j:l:qs:n:hw", kLong, nullptr)) != -1) {
    switch (c) {
      case 'f': o->force = true; break;
      case 'k': o->keep = true; break;
      case 'q': o->quiet = true; break;
      case 'C': o->compact = false; break;
      case 'w': o->watch = true; break;
      case 'l': o->locale = optarg; break;
      case 's': o->search = optarg, o->searching = true; break;
      case 'b':
        if (!ParseNumber(optarg, &o->batch)) {
          std::fprintf(stderr, "roraro-index: --batch needs a positive number, not \"%s\"\n",
                       optarg);
          return kExitUsage;
        }
        break;
      case 'j':
      case 'T':
      case 'M':
      case 'W': {
        // Four options share this case; the letter picks the field to fill here and the name to
        // show in the message.
        int* into = c == 'j'   ? &o->threads
                    : c == 'T' ? &o->timeLimit
                    : c == 'M' ? &o->memoryLimit
                               : &o->writers;
        // The limit of 64 is tested after the number has been stored, which does no harm, since
        // the program ends on the refusal.
        if (!ParseNumber(optarg, into) || (c == 'W' && o->writers > 64)) {
          std::fprintf(stderr, "roraro-index: --%s needs a positive number%s, not \"%s\"\n",
                       c == 'j'   ? "threads"
                       : c == 'T' ? "time-limit"
                       : c == 'M' ? "memory-limit"
                                  : "writers",
                       c == 'W' ? " up to 64" : "", optarg);
          return kExitUsage;
        }
        break;
      }
      case 'n':
        if (!ParseNumber(optarg, &o->count)) {
          std::fprintf(stderr, "roraro-index: --count needs a positive number, not \"%s\"\n",
                       optarg);
          return kExitUsage;
        }
        break;
      case 'h': std::fputs(kUsage, stdout); return -1;
      case 'V':
        std::printf("roraro-index %s\nfull-text engine %s\n", RORARO_VERSION, VdkEngineVersion());
        return -1;
      default: std::fputs(kUsage, stderr); return kExitUsage;
    }
  }
  // getopt_long moves operands behind the options, so optind stands at the first operand even when
  // options were written after it.
  if (optind >= argc) {
    std::fputs("roraro-index: no collection given\n\n", stderr);
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  o->collection = argv[optind++];
  for (int i = optind; i < argc; ++i) o->paths.emplace_back(argv[i]);
  if (!o->searching && o->paths.empty()) {
    std::fputs("roraro-index: no folder or file to index\n\n", stderr);
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  if (o->searching && o->watch) {
    std::fputs("roraro-index: --search and --watch do not go together\n", stderr);
    return kExitUsage;
  }
  if (o->searching && !o->paths.empty()) {
    std::fputs("roraro-index: --search takes the collection only\n", stderr);
    return kExitUsage;
  }
  // Index hands the count over as a uint16_t, in which 65536 would turn into 0.
  if (o->paths.size() > 65535) {
    std::fputs("roraro-index: too many paths (at most 65535)\n", stderr);
    return kExitUsage;
  }
  return kExitOk;
}

// Null when the engine refuses, which both callers turn into kExitCollection. The locale has to be
// the one the collection is searched with, since it sets the stemming.
VdkSessionPtr NewSession(const Options& o) {
  auto arg = VdkBlock<VdkSessionArg>();
  arg.charmap = "utf8";
  arg.locale = o.locale.c_str();
  arg.dateTemplate = "${yyyy}-${mm}-${dd}";
  arg.messageSink = PrintMessage;
  VdkSession session = nullptr;
  if (VdkSessionNew(&session, &arg) != VDK_OK) return nullptr;
  return VdkSessionPtr(session);
}

// The marked text around the first hit of a document.
std::string Excerpt(VdkSession searchSession, VdkSearch search, int rank) {
  auto arg = VdkBlock<VdkDocStreamArg>();
  arg.markHits = 1;
  arg.hitMode = 11;
  arg.search = search;
  arg.rank = rank;
  VdkDocStream rawStream = nullptr;
  // A document that cannot be streamed is still listed by Search, with an empty excerpt line.
  if (VdkDocStreamNew(searchSession, &rawStream, &arg) != VDK_OK) return std::string();
  VdkDocStreamPtr stream(rawStream);
  std::string text;
  size_t firstHit = std::string::npos;
  auto readArg = VdkBlock<VdkDocStreamReadArg>();
  bool ended = false;
  // Reading stops once the excerpt is known: enough text after the first
  // hit, or a long stretch with none.
  while (!ended && !(firstHit != std::string::npos && text.size() > firstHit + 200) &&
         !(firstHit == std::string::npos && text.size() > (256u << 10))) {
    VdkStreamChunk* raw = nullptr;
    // A failed read ends the loop, and the excerpt is made of the text gathered so far.
    if (VdkDocStreamRead(stream.get(), &readArg, &raw) != VDK_OK) break;
    // Frees the chunk at the end of each turn, which is why its texts are copied into text.
    VdkStreamChunkPtr chunk(raw);
    for (int i = 0; i < chunk->count; ++i) {
      const VdkStreamElement* e = chunk->elements[i];
      if (e->kind == VDK_ELEM_TEXT) text += e->text;
      if (e->kind == VDK_ELEM_HIT) {
        // Taken before the bracket is added, so it is the position of the '[' of the first hit.
        if (firstHit == std::string::npos) firstHit = text.size();
        text += std::string("[") + e->text + "]";
      }
      if (e->kind == VDK_ELEM_END) ended = true;
    }
  }
  // Up to 60 bytes lead in to the hit: a hit at byte 100 gives a start of 40 and an end of 240,
  // while a hit at 45, or none, starts at 0.
  size_t start = firstHit == std::string::npos || firstHit < 60 ? 0 : firstHit - 60;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  // The session's text is UTF-8, whose continuation bytes begin with the bits 10. The loop above
  // moves start back off them and the one below moves end on past them, so no character is cut in
  // two and the excerpt may run a few bytes over 200.
  size_t end = std::min(text.size(), start + 200);
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  std::string out = text.substr(start, end - start);
  // Line breaks and tabs turn into blanks, so that each excerpt takes one line of the list.
  for (char& c : out) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return (start > 0 ? "..." : "") + out + (end < text.size() ? "..." : "");
}

// The session ends its search session, collection and search.
int Search(const Options& o) {
  VdkSessionPtr session = NewSession(o);
  if (session == nullptr) return kExitCollection;
  VdkSession searchSession = nullptr;
  auto ssArg = VdkBlock<VdkSearchSessionArg>();
  if (VdkSearchSessionNew(session.get(), &searchSession, &ssArg) != VDK_OK) return kExitCollection;
  auto open = VdkBlock<VdkCollectionOpenArg>();
  open.path = o.collection.c_str();
  VdkCollection collection = nullptr;
  // The search below does not name the collection: opening it on the session is what makes it
  // searchable there.
  if (VdkCollectionOpen(session.get(), &collection, &open) != VDK_OK) return kExitCollection;
  auto arg = VdkBlock<VdkSearchArg>();
  arg.query = o.search.c_str();
  arg.maxDocs = -1;
  VdkSearch search = nullptr;
  // A query that is refused counts as bad usage, unlike the failures above, which concern the
  // session or the collection.
  if (VdkSearchNew(searchSession, &search, &arg) != VDK_OK) return kExitUsage;
  auto infoArg = VdkBlock<VdkSearchInfoArg>();
  VdkSearchInfo* rawInfo = nullptr;
  VdkSearchGetInfo(search, &infoArg, &rawInfo);
  VdkSearchInfoPtr info(rawInfo);
  // Without info the count is 0, and the search ends with a line of zeros and no list.
  int retrieved = info ? info->retrieved : 0;
  std::printf("%d documents match (%d processed)\n", retrieved, info ? info->processed : 0);
  // Shards that did not answer make the result incomplete but not a failure: the line says which
  // are missing, and the exit status stays 0.
  if (info && info->shardsAnswered < info->shardCount) {
    std::printf("Results from %d of %d shards; missing: %s\n", info->shardsAnswered,
                info->shardCount, info->missingShards);
  }
  int n = std::min(retrieved, o.count);
  if (n > 0) {
    // The order and number of these names fix the arithmetic below: values is one flat array,
    // three to a document, so the title of the third result (r = 2) is values[2 * 3 + 1], the
    // eighth entry.
    const char* names[] = {"score", "title", "vdkvgwkey", nullptr};
    auto batchArg = VdkBlock<VdkDocReadArg>();
    batchArg.search = search;
    batchArg.rankCount = n;
    batchArg.fieldCount = 3;
    batchArg.fieldNames = names;
    VdkDocBatch* rawBatch = nullptr;
    if (VdkDocReadBatch(searchSession, &batchArg, &rawBatch) == VDK_OK) {
      VdkDocBatchPtr batch(rawBatch);
      for (int r = 0; r < batch->docCount; ++r) {
        std::printf("%d. %s (%s%%)\n   %s\n", r + 1, batch->values[size_t(r) * 3 + 1],
                    batch->values[size_t(r) * 3], batch->values[size_t(r) * 3 + 2]);
        // Ranks count from 0 for the engine and from 1 in the printed list.
        std::printf("   %s\n", Excerpt(searchSession, search, r).c_str());
      }
    }
  }
  return kExitOk;
}

// Whether a running process watches the collection: it is its one
// writer, and keeps it current.
bool Watched(const std::string& collection) {
  int64_t pid = 0;
  char program[64];
  // A collection that does not exist yet gives an error status, which counts as not watched, so
  // that Index goes on to create it.
  if (VdkCollectionWatcher(collection.c_str(), &pid, program, sizeof program) != VDK_OK || pid == 0)
    return false;
  // The name is the one a watch left in the collection's marker. This program's own watch writes
  // "roraro-index --watch", so it falls into the second branch.
  if (std::strcmp(program, "roraro") == 0) {
    std::fprintf(stderr,
                 "roraro-index: the server (process %lld) keeps %s current: it watches the "
                 "collection's folders, so their changes are indexed by themselves\n",
                 static_cast<long long>(pid), collection.c_str());
  } else {
    std::fprintf(stderr, "roraro-index: %s (process %lld) keeps %s current by watching it\n",
                 program[0] ? program : "another program", static_cast<long long>(pid),
                 collection.c_str());
  }
  return true;
}

// Keeps the collection current until interrupted; the watch's lines are
// the session's messages.
int Watch(VdkCollection collection) {
  auto arg = VdkBlock<VdkWatchArg>();
  // Stored in the collection's marker, from which the Watched of another run reads it. No paths
  // are given: the run before has recorded its folders in the collection, and the watch follows
  // those.
  arg.program = "roraro-index --watch";
  if (VdkWatchStart(collection, &arg) != VDK_OK) return kExitCollection;
  std::fprintf(stderr, "roraro-index: watching; interrupt (Ctrl+C) to stop\n");
  VdkWatchInfo info{};
  int32_t shown = 0;
  while (!interrupted) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    VdkWatchGetInfo(collection, &info);
    // changes is a running total, so each line shows the sum since the watch began, and several
    // changes within 200 ms share one line.
    if (info.changes != shown) {
      std::printf("Documents changed:   %d\n", info.changes);
      std::fflush(stdout);
      shown = info.changes;
    }
  }
  // Waits for the watch's thread to end, which it does after the file it is reading.
  VdkWatchStop(collection);
  return kExitOk;
}

// Takes its steps in a fixed order: look for a watcher, create, open, index in the background,
// report, compact, and then watch if asked. Compacting needs the collection closed and watching
// needs it open, so it may be opened twice.
int Index(const Options& o) {
  VdkSessionPtr session = NewSession(o);
  if (session == nullptr) return kExitCollection;
  // Asked before anything is created or opened, since a watch holds the collection's writer for as
  // long as it runs.
  if (Watched(o.collection)) return kExitCollection;
  // Creating keeps a collection that is there and mends what an
  // interrupted run left. Stub files and remote databases are not made
  // here: their servers make the shards.
  struct stat st {};
  // Compares at most the first six characters, so a shorter path is simply unequal.
  bool remote = o.collection.compare(0, 6, "tcp://") == 0;
  bool stub = stat(o.collection.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (!remote && !stub) {
    auto create = VdkBlock<VdkCollectionCreateArg>();
    create.path = o.collection.c_str();
    create.keepExisting = 1;
    if (VdkCollectionCreate(session.get(), &create) != VDK_OK) return kExitCollection;
  }
  // Counts what the display shows as the total: one round for each folder and one for all other
  // paths together, so two folders and three files make 3. A path that does not exist counts with
  // the files.
  int rounds = 0;
  bool files = false;
  for (const std::string& p : o.paths) {
    struct stat ps {};
    if (stat(p.c_str(), &ps) == 0 && S_ISDIR(ps.st_mode)) {
      ++rounds;
    } else {
      files = true;
    }
  }
  if (files) ++rounds;
  // Declared before the collection's pointer and so destroyed after it, because the collection's
  // callback holds its address.
  ProgressDisplay display(o.quiet, rounds);
  auto open = VdkBlock<VdkCollectionOpenArg>();
  open.path = o.collection.c_str();
  open.eventCallback = ProgressDisplay::OnEvent;
  open.eventContext = &display;
  VdkCollection rawCollection = nullptr;
  if (VdkCollectionOpen(session.get(), &rawCollection, &open) != VDK_OK) return kExitCollection;
  VdkCollectionPtr collection(rawCollection);
  std::vector<const char*> paths;
  // The pointers lead into o.paths, which stays unchanged while the job runs.
  for (const std::string& p : o.paths) paths.push_back(p.c_str());
  auto arg = VdkBlock<VdkIndexArg>();
  // ParseOptions has refused more than 65535 paths, so nothing is lost in the cast.
  arg.pathCount = static_cast<uint16_t>(paths.size());
  arg.paths = paths.data();
  arg.flags = (o.force ? VDK_INDEX_FORCE : 0) | (o.keep ? VDK_INDEX_NO_REMOVE : 0);
  arg.batchSize = o.batch;
  arg.threads = o.threads;
  // Part writers end in a merge that rewrites the collection: a run asked
  // to leave the tables as written keeps the one writer unless told.
  arg.writers = o.writers > 0 ? o.writers : o.compact ? 0 : 1;
  arg.extractSeconds = o.timeLimit;
  arg.extractMemoryMB = o.memoryLimit;
  VdkIndexJob rawJob = nullptr;
  if (VdkStatus started = VdkIndexStart(collection.get(), &arg, &rawJob); started != VDK_OK) {
    // A watch that began just now holds the lock before it names itself.
    for (int i = 0; started == VDK_ERR_LOCKED && i < 20; ++i) {
      // Asks up to 20 times, 100 ms apart, so for about 2 s. This serves only to tell the user who
      // holds the collection; the exit status is the same without an answer.
      if (Watched(o.collection)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return kExitCollection;
  }
  VdkIndexJobPtr job(rawJob);
  // Set once the job runs: until here an interrupt ends the program in the usual way, from here on
  // it cancels the job and the report is still printed.
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  while (VdkIndexJobRunning(job.get())) {
    // Cancelling only asks. The loop goes on until the job has ended, and asks again at every
    // turn.
    if (interrupted) VdkIndexJobCancel(job.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const VdkIndexReport* report = nullptr;
  // The report is read through the job and not freed here, so job has to stay alive until the last
  // use below.
  VdkStatus status = VdkIndexJobWait(job.get(), &report);
  display.Finish();
  std::printf("Documents added:     %d\n", report->added);
  std::printf("Documents updated:   %d\n", report->updated);
  std::printf("Documents removed:   %d\n", report->removed);
  std::printf("Documents unchanged: %d\n", report->unchanged);
  std::printf("Documents failed:    %d\n", report->failed);
  std::printf("Files skipped:       %d (no document of a format read here)\n", report->skipped);
  if (report->linksOut > 0)
    std::printf("Links left out:      %d (to files outside the folder given)\n", report->linksOut);
  std::printf("Time:                %.1f s\n", report->seconds);
  if (report->failureCount > 0) {
    std::printf("Failed:\n");
    for (int i = 0; i < report->failureCount; ++i) {
      std::printf("  %s: %s\n", report->failures[i].key, report->failures[i].reason);
    }
  }
  int exitCode = kExitOk;
  // Compacting rewrites every table: worth it after a run that changed a
  // good part of the collection (its first one), not after a few files,
  // whose changes leave the tables about as compact as they were.
  const int64_t changes = int64_t(report->added) + report->updated + report->removed;
  // Stays 0 when the count cannot be had, and then a single change is enough to compact.
  int64_t documents = 0;
  auto infoArg = VdkBlock<VdkCollectionInfoArg>();
  VdkCollectionInfo* info = nullptr;
  if (VdkCollectionGetInfo(collection.get(), &infoArg, &info) == VDK_OK) {
    documents = info->documentCount;
    VdkCollectionInfoFree(info);
  }
  // With a share of 10, 120 changes in 1,000 documents give 1,200 and compact, while 50 give 500
  // and do not. The product is made in 64 bits, as the counts could overflow an int.
  const bool worthCompacting = changes > 0 && changes * kCompactShare >= documents;
  // Stub files and remote databases are compacted where their shards are.
  bool folder = stat(o.collection.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // A run that merged part writers left the collection compacted.
  if (status == VDK_OK && o.compact && worthCompacting && folder && !report->compacted) {
    // The compaction goes by path, so this run's own handle on the collection is given up first.
    collection.reset();
    auto compact = VdkBlock<VdkCollectionCompactArg>();
    compact.path = o.collection.c_str();
    auto start = std::chrono::steady_clock::now();
    // A failure here leaves the exit status as it was: the run's documents are committed, and only
    // the line with the time is missing.
    if (VdkCollectionCompact(session.get(), &compact) == VDK_OK) {
      std::printf("Compacted in:        %.1f s\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  // The gravest outcome is tested first: a run stopped by an error is told as that, even when
  // documents failed or a cancel came as well.
  if (status != VDK_OK) {
    std::fprintf(stderr, "roraro-index: indexing stopped: %s\n", VdkStatusText(status));
    exitCode = kExitCollection;
  } else if (report->cancelled) {
    std::fprintf(stderr, "roraro-index: interrupted; committed batches are kept\n");
    exitCode = kExitInterrupted;
  } else if (report->failed > 0) {
    exitCode = kExitSomeFailed;
  }
  // Documents that could not be indexed do not keep the watch from starting; a stopped or
  // interrupted run does.
  if (o.watch && (exitCode == kExitOk || exitCode == kExitSomeFailed)) {
    if (!collection) {  // released for the compaction
      // The block from the first opening serves again, with the callback and the display, which is
      // still alive here.
      if (VdkCollectionOpen(session.get(), &rawCollection, &open) != VDK_OK) return kExitCollection;
      collection.reset(rawCollection);
    }
    return Watch(collection.get());
  }
  return exitCode;
}

}  // namespace

// The options are settled before a session is made, so bad usage ends the program without having
// touched a collection.
int main(int argc, char** argv) {
  // The buffers of large files come from the system and go back to it, so
  // that the threads that read files do not each keep the largest they read.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
  Options options;
  int rc = ParseOptions(argc, argv, &options);
  if (rc < 0) return kExitOk;  // --help, --version
  if (rc != kExitOk) return rc;
  return options.searching ? Search(options) : Index(options);
}
