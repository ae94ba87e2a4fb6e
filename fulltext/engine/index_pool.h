// Work on a pool of threads whose results are taken in order: item i is
// made by any of the workers, and given to `take` on the calling thread
// only once items 0..i-1 were, so that one writer sees them as a single
// thread would. At most `window` items are made ahead of the one taken.
#ifndef RORARO_VDK_INDEX_POOL_H
#define RORARO_VDK_INDEX_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vdk {

// make(i) -> R runs on a worker; take(i, R&&) on the caller. `stop` is read
// between items: once it is true no further item is made or taken. An
// exception of make or take ends the run and is thrown again here.
template <class R, class Make, class Take, class Stop>
void RunInOrder(size_t count, unsigned threads, size_t window, Make make, Take take, Stop stop) {
  if (count == 0) return;
  if (threads == 0) threads = 1;
  if (window < threads) window = threads;
  std::mutex mutex;
  // Each waits on its own: a result wakes the caller alone, and a slot the
  // caller frees wakes one worker, so that a pool of many threads does not
  // wake every thread for each item.
  std::condition_variable arrived;  // the caller's: a result is in, or the run ended
  std::condition_variable room;     // the workers': room for one more, or the run ended
  std::vector<std::optional<R>> results(count);
  size_t next = 0;     // the next item a worker takes up
  size_t taken = 0;    // items given to take
  bool ended = false;  // no further item is to be made
  std::exception_ptr failure;

  auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      room.wait(lock, [&] { return ended || next >= count || next < taken + window; });
      if (ended || next >= count) return;
      const size_t i = next++;
      // Workers still waiting leave once the last item is taken up.
      if (next >= count) room.notify_all();
      lock.unlock();
      std::optional<R> made;
      std::exception_ptr error;
      if (!stop()) {
        try {
          made.emplace(make(i));
        } catch (...) {
          error = std::current_exception();
        }
      }
      lock.lock();
      if (error && !failure) {
        failure = error;
        ended = true;
      }
      if (!made) ended = true;  // stopped
      results[i] = std::move(made);
      if (ended) room.notify_all();
      // The caller waits for the first item it has not taken, and only it.
      if (ended || i == taken) arrived.notify_one();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
  try {
    for (size_t i = 0; i < count; ++i) {
      std::unique_lock<std::mutex> lock(mutex);
      arrived.wait(lock, [&] { return results[i].has_value() || ended; });
      if (!results[i].has_value()) break;
      R item = std::move(*results[i]);
      results[i].reset();
      lock.unlock();
      if (stop()) break;
      take(i, std::move(item));
      lock.lock();
      taken = i + 1;
      room.notify_one();
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failure) failure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    room.notify_all();
  }
  for (std::thread& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vdk

#endif  // RORARO_VDK_INDEX_POOL_H
