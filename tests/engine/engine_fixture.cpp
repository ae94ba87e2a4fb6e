/*
 * Gives engine tests a scratch folder and a thin C++ layer over the C interface. A test writes
 * documents through the folder, has the engine build or open a collection, then passes the search
 * handle it gets back to the reading helpers. Results are copied into C++ values before the blocks
 * they came from are released, so tests can keep them. Failures come back as a status, an empty or
 * marked value, or lastStatus, which several calls overwrite and so must be read right after the
 * call concerned.
 */
#include "engine_fixture.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "temp_dir.h"

namespace enginetest {

// The leading :: selects the global class, since a plain TempDir here would mean the enclosing
// one.
struct TempDir::Folder {
  ::TempDir dir{"engine-test"};
};

// folder_ is declared before path_, so the folder exists by the time its path is read; swapping
// the two members would dereference an unset pointer.
TempDir::TempDir() : folder_(std::make_unique<Folder>()), path_(folder_->dir.path()) {
  // With an empty path, Write would resolve its relative names against the current directory, so
  // the run stops here.
  if (path_.empty()) std::abort();
}

// A test may have taken the folder's rights away; they come back before
// the folder is removed (by folder_).
TempDir::~TempDir() {
  // The overload taking an error code keeps a failed change from throwing out of a destructor.
  // Rights are restored on the top folder, not on folders below it.
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
}

// An existing file is replaced, and binary mode keeps zero bytes and line ends as given. The
// stream closes on return, so the caller can read the file at once.
std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

void TempDir::SetTime(const std::string& relative, long seconds) const {
  struct utimbuf t {};
  t.actime = seconds;
  t.modtime = seconds;
  utime((std::filesystem::path(path_) / relative).c_str(), &t);
}

// The context must be the Events passed to Open, and must live as long as events can arrive. The
// flags are tested independently, so one event may add to several lists, while collections gains
// one entry per event.
int16_t RecordEvent(void* context, const VdkCollectionEvent* event) {
  auto* events = static_cast<Events*>(context);
  events->collections.push_back(event->collection);
  if (event->flags & VDK_EVENT_PROGRESS) {
    events->progress.push_back({event->phase, event->progressKind, event->progressValue});
  }
  if (event->flags & VDK_EVENT_JOB_END) {
    events->ends.push_back({event->status, event->reason ? event->reason : ""});
  }
  if (event->flags & VDK_EVENT_BAD_KEYS) {
    for (uint16_t i = 0; i < event->badKeyCount; ++i) events->badKeys.push_back(event->badKeys[i]);
  }
  return 0;
}

namespace {
void Sink(void* context, const VdkMessage* message) {
  static_cast<Engine*>(context)->messages.push_back(message->text);
}
}  // namespace

Engine::Engine(const char* charmap, const char* locale, const char* dateTemplate, int wildcardLimit,
               int shardRetryMs, int remoteTimeoutMs) {
  auto arg = VdkBlock<VdkSessionArg>();
  arg.charmap = charmap;
  arg.locale = locale;
  arg.dateIn = "MDY";
  arg.dateTemplate = dateTemplate;
  arg.messageSink = Sink;
  // Sink casts this pointer back to append to messages, which is already constructed when the body
  // runs.
  arg.messageContext = this;
  arg.sessionMode = 21;
  arg.wildcardLimit = wildcardLimit;
  arg.shardRetryMs = shardRetryMs;
  arg.remoteTimeoutMs = remoteTimeoutMs;
  EXPECT_EQ(VdkSessionNew(&session, &arg), 0);
  auto ss = VdkBlock<VdkSearchSessionArg>();
  EXPECT_EQ(VdkSearchSessionNew(session, &searchSession, &ss), 0);
  // owned_ is the last member declared and so the first destroyed: messages still exists if the
  // session reports something while it ends.
  owned_.reset(session);
}

// The session ends the search session and whatever the test left open.
Engine::~Engine() = default;

// Stops at the first step that fails and returns its status. The handle is held by c and let go on
// return, so a test that wants to search calls Open afterwards. A failed creation is returned
// without touching lastStatus.
VdkStatus Engine::Build(const std::string& path, const std::vector<std::string>& paths, int flags) {
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = path.c_str();
  VdkStatus st = VdkCollectionCreate(session, &create);
  if (st != 0) return st;
  VdkCollectionPtr c(Open(path));
  if (c == nullptr) return lastStatus;
  return Index(c.get(), paths, flags);
}

VdkCollection Engine::Open(const std::string& path, Events* events) {
  auto arg = VdkBlock<VdkCollectionOpenArg>();
  arg.path = path.c_str();
  arg.openMode = 1087;
  arg.eventCallback = events ? RecordEvent : nullptr;
  arg.eventContext = events;
  arg.eventMask = 0xE00;
  VdkCollection c = nullptr;
  lastStatus = VdkCollectionOpen(session, &c, &arg);
  return c;
}

// The limits come from the engine's public members, so a test sets them before calling. When the
// job can't start, lastReport and lastFailures still describe the previous run.
VdkStatus Engine::Index(VdkCollection c, const std::vector<std::string>& paths, int flags,
                        int batchSize) {
  std::vector<const char*> p;
  for (const auto& s : paths) p.push_back(s.c_str());
  auto arg = VdkBlock<VdkIndexArg>();
  arg.pathCount = static_cast<uint16_t>(p.size());
  arg.paths = p.data();
  arg.flags = flags;
  arg.batchSize = batchSize;
  arg.extractSeconds = extractSeconds;
  arg.extractMemoryMB = extractMemoryMB;
  arg.writers = writers;
  VdkIndexJob raw = nullptr;
  VdkStatus st = VdkIndexStart(c, &arg, &raw);
  if (st != 0) return st;
  VdkIndexJobPtr job(raw);
  const VdkIndexReport* report = nullptr;
  st = VdkIndexJobWait(job.get(), &report);
  lastReport = *report;
  lastFailures.clear();
  for (int i = 0; i < report->failureCount; ++i) {
    // Keyed by document: two failures with the same key leave one entry, the later reason, so the
    // map can be smaller than failureCount.
    lastFailures[report->failures[i].key] = report->failures[i].reason;
  }
  // The failure array belongs to the job, which is released on return; clearing the copied pointer
  // keeps tests from following it.
  lastReport.failures = nullptr;
  return st;
}

VdkSearch Engine::Search(const char* query, std::vector<VdkCollection> colls, const char* sort,
                         const char* sourceQuery, std::vector<const char*> keys, int minScore) {
  auto arg = VdkBlock<VdkSearchArg>();
  arg.query = query;
  arg.sourceQuery = sourceQuery;
  arg.maxDocs = -1;
  arg.sortSpec = sort;
  arg.collectionCount = static_cast<uint16_t>(colls.size());
  arg.collections = colls.empty() ? nullptr : colls.data();
  arg.keyCount = static_cast<uint16_t>(keys.size());
  arg.keys = keys.empty() ? nullptr : keys.data();
  // The key settings are filled in just when keys are given; otherwise the search runs without a
  // key restriction from here.
  if (!keys.empty()) {
    arg.keyMode = 1;
    arg.keyField = 11;
  }
  arg.minScore = minScore;
  VdkSearch s = nullptr;
  lastStatus = VdkSearchNew(searchSession, &s, &arg);
  return s;
}

VdkSearchInfo Engine::Info(VdkSearch s) {
  auto arg = VdkBlock<VdkSearchInfoArg>();
  arg.infoLevel = 11;
  VdkSearchInfo* raw = nullptr;
  VdkSearchInfo copy{};
  if (VdkSearchGetInfo(s, &arg, &raw) == 0) {
    copy = *VdkSearchInfoPtr(raw);
  } else {
    // Tells a failed call (-1) from a search that found nothing (0). lastStatus is not changed.
    copy.retrieved = -1;
  }
  return copy;
}

std::vector<std::vector<std::string>> Engine::Fields(VdkSearch s, int first, int count,
                                                     std::vector<const char*> names) {
  std::vector<std::vector<std::string>> rows;
  auto arg = VdkBlock<VdkDocReadArg>();
  arg.search = s;
  arg.firstRank = first;
  arg.rankCount = count;
  // Counted before the closing null is added, so the terminator is not taken for a field.
  arg.fieldCount = static_cast<uint16_t>(names.size());
  names.push_back(nullptr);
  arg.fieldNames = names.data();
  VdkDocBatch* raw = nullptr;
  lastStatus = VdkDocReadBatch(searchSession, &arg, &raw);
  if (lastStatus != 0) return rows;
  VdkDocBatchPtr batch(raw);
  for (int j = 0; j < batch->docCount; ++j) {
    std::vector<std::string> row;
    for (int k = 0; k < arg.fieldCount; ++k) {
      // Values lie row after row: with 2 fields, the second document (j = 1) has its first field
      // at index 2. A null value becomes "<null>", distinct from an empty string.
      const char* v = batch->values[j * arg.fieldCount + k];
      row.push_back(v ? v : "<null>");
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> Engine::Column(VdkSearch s, const char* field) {
  std::vector<std::string> out;
  int n = Info(s).retrieved;
  // Covers both no results and a failed Info; Fields is then not called and lastStatus keeps its
  // earlier value.
  if (n <= 0) return out;
  for (auto& row : Fields(s, 0, n, {field})) out.push_back(row[0]);
  return out;
}

std::vector<std::string> Engine::HitTerms(VdkSearch s, int rank) {
  std::vector<std::string> out;
  auto arg = VdkBlock<VdkHighlightArg>();
  arg.mode = 3;
  arg.search = s;
  arg.rank = rank;
  VdkHighlight* raw = nullptr;
  lastStatus = VdkHighlightRead(searchSession, &arg, &raw);
  if (lastStatus != 0) return out;
  VdkHighlightPtr h(raw);
  for (VdkHitTerm* t = h->first; t; t = t->next) out.push_back(t->text);
  return out;
}

// Reads chunk by chunk until an end element arrives. A hit on otters with mark set appears as
// "[otters]" and adds one to the count. If the stream can't be opened, *hits is left as it was.
std::string Engine::Stream(VdkSearch s, int rank, bool mark, int* hits) {
  auto arg = VdkBlock<VdkDocStreamArg>();
  arg.markHits = mark ? 1 : 0;
  arg.search = s;
  arg.rank = rank;
  arg.hitMode = mark ? 11 : 0;
  VdkDocStream rawStream = nullptr;
  lastStatus = VdkDocStreamNew(searchSession, &rawStream, &arg);
  if (lastStatus != 0) return "<no stream>";
  VdkDocStreamPtr stream(rawStream);
  std::string text;
  int count = 0;
  bool ended = false;
  auto readArg = VdkBlock<VdkDocStreamReadArg>();
  while (!ended) {
    VdkStreamChunk* raw = nullptr;
    lastStatus = VdkDocStreamRead(stream.get(), &readArg, &raw);
    // A failed read ends the loop too, and the text gathered so far is returned; lastStatus tells
    // this from a complete document.
    if (lastStatus != 0) break;
    VdkStreamChunkPtr chunk(raw);
    for (int i = 0; i < chunk->count; ++i) {
      const VdkStreamElement* e = chunk->elements[i];
      if (e->kind == VDK_ELEM_TEXT) text += e->text;
      // Appended by length, so zero bytes inside the data are kept, unlike the text elements,
      // which end at their first zero.
      if (e->kind == VDK_ELEM_BYTES) text.append(e->bytes, static_cast<size_t>(e->length));
      if (e->kind == VDK_ELEM_HIT) {
        text += std::string("[") + e->text + "]";
        ++count;
      }
      if (e->kind == VDK_ELEM_END) ended = true;
    }
  }
  if (hits) *hits = count;
  return text;
}

}  // namespace enginetest
