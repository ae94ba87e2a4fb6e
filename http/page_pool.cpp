// The worker threads of template pages and the way their pages come back to
// the event loop.
//
// A page that is done waits in the pool's answer list, and the loop is woken
// through an eventfd that a notifier of the loop watches: the list is handed
// over under the pool's own lock, which is all that orders a worker's page
// before the loop's use of it (no event object of the toolkit travels
// between the threads).
#include "page_pool.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>

int PagePool::WorkersFor(int threads) {
  if (threads == 0) threads = int(std::thread::hardware_concurrency());
  return threads > 1 ? threads : 0;
}

PagePool::PagePool(QObject* loop, int threads) : loop_(loop) {
  const int n = WorkersFor(threads);
  if (n == 0) return;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Without a way to wake the loop, the pages run on it as with one thread.
  if (wakeFd_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, loop_, [this] { Deliver(); });
  workers_.reserve(size_t(n));
  for (int i = 0; i < n; ++i) workers_.emplace_back([this] { Work(); });
}

PagePool::~PagePool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  notifier_.reset();
  if (wakeFd_ >= 0) ::close(wakeFd_);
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
  wake_.notify_one();
}

void PagePool::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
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
    if (first) {
      const uint64_t one = 1;
      ssize_t n;
      do {
        n = ::write(wakeFd_, &one, sizeof one);
      } while (n < 0 && errno == EINTR);
    }
  }
}

void PagePool::Deliver() {
  uint64_t count = 0;
  ssize_t n;
  do {
    n = ::read(wakeFd_, &count, sizeof count);
  } while (n < 0 && errno == EINTR);
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ready.swap(answers_);
  }
  for (std::function<void()>& done : ready) done();
}
