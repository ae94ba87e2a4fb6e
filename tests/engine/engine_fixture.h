// A small world for the engine tests: a temporary folder with documents, a
// session that keeps its messages, and helpers that index, open and search
// through the C interface.
#ifndef RORARO_TESTS_ENGINE_FIXTURE_H
#define RORARO_TESTS_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vdk.h"

namespace enginetest {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // Writes a file (folders made as needed) and returns its absolute path.
  std::string Write(const std::string& relative, const std::string& bytes) const;
  void SetTime(const std::string& relative, long seconds) const;

 private:
  struct Folder;  // tests/support's TempDir, which makes and removes it
  std::unique_ptr<Folder> folder_;
  std::string path_;
};

// The events a collection reported, as the event callback saw them.
struct Events {
  struct Progress {
    int phase;
    int kind;
    int value;
  };
  std::vector<Progress> progress;
  std::vector<std::string> badKeys;
  struct End {
    int status;
    std::string reason;  // "" for none
  };
  std::vector<End> ends;
  std::vector<VdkCollection> collections;  // of every event
};
int16_t RecordEvent(void* context, const VdkCollectionEvent* event);

class Engine {
 public:
  explicit Engine(const char* charmap = "utf8", const char* locale = "english",
                  const char* dateTemplate = "${yyyy}-${mm}-${dd}", int wildcardLimit = 0,
                  int shardRetryMs = 0, int remoteTimeoutMs = 0);
  ~Engine();
  // Views of the sessions, which the engine owns until it is destroyed.
  VdkSession session = nullptr;
  VdkSession searchSession = nullptr;
  std::vector<std::string> messages;

  // Creates a collection at path and indexes the paths; returns the job's
  // status. The report's failures are kept in lastFailures.
  VdkStatus Build(const std::string& path, const std::vector<std::string>& paths, int flags = 0);
  VdkCollection Open(const std::string& path, Events* events = nullptr);
  VdkStatus Index(VdkCollection c, const std::vector<std::string>& paths, int flags = 0,
                  int batchSize = 0);
  std::map<std::string, std::string> lastFailures;  // key -> reason
  int extractSeconds = 0;   // the limits Index gives the reading of a file; 0: the default
  int extractMemoryMB = 0;
  int writers = 0;  // VdkIndexArg.writers of Index
  VdkIndexReport lastReport{};

  // A search; null when it failed (the status is in lastStatus).
  VdkSearch Search(const char* query, std::vector<VdkCollection> colls = {},
                   const char* sort = nullptr, const char* sourceQuery = nullptr,
                   std::vector<const char*> keys = {}, int minScore = 0);
  VdkStatus lastStatus = 0;
  VdkSearchInfo Info(VdkSearch s);
  // Field values of ranks [first, first + count).
  std::vector<std::vector<std::string>> Fields(VdkSearch s, int first, int count,
                                               std::vector<const char*> names);
  // The field of every result, in rank order.
  std::vector<std::string> Column(VdkSearch s, const char* field);
  std::vector<std::string> HitTerms(VdkSearch s, int rank);
  // The document text with hits wrapped in [ and ]; *hits counts them.
  std::string Stream(VdkSearch s, int rank, bool mark, int* hits = nullptr);

 private:
  VdkSessionPtr owned_;
};

}  // namespace enginetest

#endif  // RORARO_TESTS_ENGINE_FIXTURE_H
