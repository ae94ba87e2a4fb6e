// The worker threads of template pages and the way their pages come back to
// the event loop.
//
// A page that is done waits in the pool's answer list, and the loop is woken
// (LoopWake): the list is handed over under the pool's own lock, which is
// all that orders a worker's page before the loop's use of it.
#include "page_pool.h"

#include "loop_wake.h"

int PagePool::WorkersFor(int threads) {
  if (threads == 0) threads = int(std::thread::hardware_concurrency());
  return threads > 1 ? threads : 0;
}

PagePool::PagePool(int threads) {
  const int n = WorkersFor(threads);
  if (n == 0) return;
  wake_ = std::make_unique<LoopWake>([this] { Deliver(); });
  // Without a way to wake the loop, the pages run on it as with one thread.
  if (!wake_->ok()) return;
  workers_.reserve(size_t(n));
  for (int i = 0; i < n; ++i) workers_.emplace_back([this] { Work(); });
}

PagePool::~PagePool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    queue_.clear();
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

size_t PagePool::busy() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queue_.size() + running_ + answers_.size();
}

void PagePool::Run(std::function<void()> work, std::function<void()> done) {
  if (workers_.empty()) {
    work();
    done();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(Job{std::move(work), std::move(done)});
  }
  work_.notify_one();
}

void PagePool::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      work_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    job.work();
    job.work = nullptr;  // what the page held goes with it, here
    bool first;
    {
      std::lock_guard<std::mutex> hold(lock_);
      --running_;
      first = answers_.empty();
      answers_.push_back(std::move(job.done));
    }
    // One wake-up for the answers that gather before the loop takes them.
    if (first) wake_->Wake();
  }
}

void PagePool::Deliver() {
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ready.swap(answers_);
  }
  for (std::function<void()>& done : ready) done();
}
