// Several writers for an indexing run that adds many documents. One
// Xapian writer adds documents one at a time; a run that fills an empty or
// small collection would wait on it. Each part writer builds a part
// database of its own, on a thread of its own, in a folder inside the
// collection's folder; at the end of the run the collection and its parts
// are merged, in their order, into one compacted copy that takes the
// collection's place in one step (as a compaction does). The collection's
// own writer keeps its write lock all along and alone writes what was in
// the collection before (updates, removals, the records of folders).
//
// A killed run leaves the collection as its own writer last committed it.
// The parts keep the files they committed, each file whole; the next writer
// of the collection merges them in (MergeLeftoverParts) before it writes.
#ifndef RORARO_VDK_PART_WRITERS_H
#define RORARO_VDK_PART_WRITERS_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal.h"

namespace vdk {

// A document for a part writer: its key term and its spelling words.
struct PartDocument {
  std::string keyTerm;
  Xapian::Document doc;
  std::set<std::string> spelling;
};

// The folder inside a collection folder that part databases are built in.
std::string PartsFolder(const std::string& collection);

// Merges the collection at `collection` (a folder whose writer, held by the
// caller, committed its changes) and the part databases in `parts`, in that order,
// into a compacted copy beside it, which then takes the collection's place
// in one step. `closeWriter` is called once the copy is in place, before the
// old tables are removed. Documents are numbered anew in that order. False
// with a reason when the collection stays as it was. Throws nothing.
bool MergeParts(const std::string& collection, const std::vector<std::string>& parts,
                const std::function<void()>& closeWriter, std::string* error);

// With the collection's write lock held (`writer` is that writer): the
// committed parts an interrupted run left inside the collection folder are
// merged into it, without the documents whose key the collection holds
// meanwhile, and the parts folder is removed; each told through the
// settings' sink. Returns whether the collection was replaced (the writer
// is then closed: reopen it). Throws Xapian's errors of the writer.
bool MergeLeftoverParts(const Settings& settings, const std::string& collection,
                        Xapian::WritableDatabase& writer);

class PartWriters {
 public:
  // Makes `count` empty part databases in the parts folder of the collection
  // folder `collection`, each committed after `batch` documents or files of
  // kCommitBytes (at a file's end). Throws Xapian's errors.
  PartWriters(const std::string& collection, unsigned count, int batch);
  // Stops the writers. The parts stay for a merge (MergeParts and
  // MergeLeftoverParts remove them).
  ~PartWriters();
  PartWriters(const PartWriters&) = delete;
  PartWriters& operator=(const PartWriters&) = delete;

  // What a writer holds until its commit takes many times the bytes of the
  // files read: a part commits small batches, as its tables are small.
  static constexpr size_t kCommitBytes = 512u << 10;

  unsigned size() const { return static_cast<unsigned>(writers_.size()); }
  // Gives a file's documents to writer `part`, which adds them in their
  // order (a key given twice keeps the later document), and releases
  // `bytes` of InFlight once it has. Does not wait: the caller bounds what
  // waits (Queued). Throws the first error a writer met.
  void Add(unsigned part, std::vector<PartDocument>&& docs, size_t bytes);
  // Bytes of files being read or written, as the caller counts them: Hold
  // adds, Release and the writers take away. Any thread.
  void Hold(size_t bytes) { inFlight_ += bytes; }
  void Release(size_t bytes) { inFlight_ -= bytes; }
  size_t InFlight() const { return inFlight_; }
  // Files given to writer `part` that it has not yet written. Any thread.
  // Once a writer failed, 0: the caller goes on to its next Add, which
  // throws the failure.
  size_t Queued(unsigned part) const { return failed_ ? 0 : writers_[part]->queued.load(); }
  // Commits what every writer holds and ends them. Throws the first error
  // a writer met.
  void Finish();
  // The folders of the parts, in their order.
  std::vector<std::string> Folders() const;

 private:
  struct Writer {
    std::string folder;
    Xapian::WritableDatabase db;
    std::deque<std::pair<std::vector<PartDocument>, size_t>> queue;  // under mutex_
    std::atomic<size_t> queued{0};  // files in the queue and being written
    std::thread thread;
  };
  void Work(Writer& w);
  void Stop();
  void ThrowFailure();

  int batch_;
  std::vector<std::unique_ptr<Writer>> writers_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a queue grew or shrank, or the writers end
  bool ending_ = false;
  std::exception_ptr failure_;
  std::atomic<bool> failed_{false};  // failure_ is set
  std::atomic<size_t> inFlight_{0};
};

}  // namespace vdk

#endif  // RORARO_VDK_PART_WRITERS_H
