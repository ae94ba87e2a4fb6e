// The worker threads that template pages run on.
//
// The event loop keeps the sockets: it hands a page's work to the pool and
// gets the page back as a call on the loop's thread, where the answer is
// sent. With one thread (or none asked for) there is no worker at all: the
// work runs at once on the caller's thread and its answer follows it there,
// which is how the server ran before it had workers.
//
// Threads. The pool is made, used and destroyed on the event loop's thread. The work runs on a
// worker and may touch only what it owns or what is safe to share (the template cache, the engine
// under its lock, the status lines); `done` runs later on the loop's thread, which checks there
// whether what it answers still exists. When the pool is destroyed, work that runs is waited for;
// work still waiting and the `done` of pages not yet delivered are dropped.
#ifndef RORARO_HTTP_PAGE_POOL_H
#define RORARO_HTTP_PAGE_POOL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LoopWake;

class PagePool {
 public:
  // `threads` workers; 0 takes one per core, 1 (or less than 0) none: the
  // work then runs inside Run.
  explicit PagePool(int threads);
  ~PagePool();
  PagePool(const PagePool&) = delete;
  PagePool& operator=(const PagePool&) = delete;

  // Runs `work` on a worker, then `done` on the event loop's thread.
  void Run(std::function<void()> work, std::function<void()> done);
  // The worker threads (0 when the work runs inline).
  int threads() const { return int(workers_.size()); }
  // Pages handed over whose work has not ended yet.
  size_t busy() const;

  // The number of workers a setting of `threads` gives.
  static int WorkersFor(int threads);

 private:
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
  };
  void Work();
  // On the loop's thread: runs the `done` of the pages that came back.
  void Deliver();

  mutable std::mutex lock_;
  std::condition_variable work_;
  std::deque<Job> queue_;                      // under lock_
  size_t running_ = 0;                         // under lock_
  bool stopping_ = false;                      // under lock_
  std::deque<std::function<void()>> answers_;  // under lock_: pages done, not yet delivered
  std::unique_ptr<LoopWake> wake_;             // answers wait
  std::vector<std::thread> workers_;
};

#endif  // RORARO_HTTP_PAGE_POOL_H
