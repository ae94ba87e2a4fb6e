// Work on a pool of threads whose results are taken in order within each
// of several streams: item i of stream s is made by any of the workers and
// given to `take` on the calling thread once the items of s before it
// were. A slow item holds back its own stream only; at most `window` items
// of a stream are made ahead of the one of it taken, fewer by those that
// the stream's consumer still holds (`held`: items taken but not done
// with, such as files a writer has yet to write). An item starts only
// when admit(i) says so (a budget of memory), or when no item is under
// way; begin(i) is called as it starts. Both run under the pool's lock.
#ifndef RORARO_VDK_INDEX_STREAMS_H
#define RORARO_VDK_INDEX_STREAMS_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vdk {

// streamOf[i] < streams names item i's stream; items are made and taken in
// the order of their numbers where their streams allow. make(i) -> R runs
// on a worker, take(i, R&&) on the caller; `stop` is read between items:
// once it is true no further item is made or taken. An exception of make
// or take ends the run and is thrown again here. held(s) is read on the
// workers, often.
template <class R, class Make, class Take, class Stop, class Held, class Admit, class Begin>
void RunInStreams(const std::vector<unsigned>& streamOf, unsigned streams, unsigned threads,
                  size_t window, Make make, Take take, Stop stop, Held held, Admit admit,
                  Begin begin) {
  const size_t count = streamOf.size();
  if (count == 0) return;
  if (threads == 0) threads = 1;
  if (window == 0) window = 1;
  std::vector<std::vector<size_t>> items(streams);  // each stream's items, in order
  for (size_t i = 0; i < count; ++i) items[streamOf[i]].push_back(i);
  std::vector<size_t> started(streams, 0);  // items of each stream given to a worker
  std::vector<size_t> taken(streams, 0);    // and given to take
  std::mutex mutex;
  std::condition_variable changed;  // a result is in, or room for one is
  std::vector<std::optional<R>> results(count);
  size_t left = count;  // items not yet taken
  bool ended = false;   // no further item is to be made
  std::exception_ptr failure;

  // Under the lock: the stream whose next item to start comes first, or
  // `streams` when none may start.
  size_t making = 0;  // items being made
  auto nextToStart = [&] {
    unsigned best = streams;
    for (unsigned s = 0; s < streams; ++s) {
      if (started[s] >= items[s].size() || started[s] + held(s) >= taken[s] + window) continue;
      if (best == streams || items[s][started[s]] < items[best][started[best]]) best = s;
    }
    if (best < streams && making > 0 && !admit(items[best][started[best]])) return streams;
    return best;
  };
  auto allStarted = [&] {
    for (unsigned s = 0; s < streams; ++s)
      if (started[s] < items[s].size()) return false;
    return true;
  };
  auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      unsigned s = streams;
      // What a consumer holds shrinks without a word: looked at again soon.
      while (!changed.wait_for(lock, std::chrono::milliseconds(2), [&] {
        return ended || allStarted() || (s = nextToStart()) < streams;
      })) {
      }
      if (ended || s == streams) return;
      const size_t i = items[s][started[s]++];
      begin(i);
      ++making;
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
      --making;
      if (error && !failure) failure = error;
      if (!made) ended = true;  // stopped, or failed
      results[i] = std::move(made);
      changed.notify_all();
    }
  };
  // Under the lock: the stream whose next item to take is made and comes
  // first, or `streams`.
  auto nextToTake = [&] {
    unsigned best = streams;
    for (unsigned s = 0; s < streams; ++s) {
      if (taken[s] >= items[s].size() || !results[items[s][taken[s]]].has_value()) continue;
      if (best == streams || items[s][taken[s]] < items[best][taken[best]]) best = s;
    }
    return best;
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
  try {
    while (left > 0) {
      std::unique_lock<std::mutex> lock(mutex);
      unsigned s = streams;
      changed.wait(lock, [&] { return ended || (s = nextToTake()) < streams; });
      if (s == streams) break;  // ended
      const size_t i = items[s][taken[s]];
      R item = std::move(*results[i]);
      results[i].reset();
      lock.unlock();
      if (stop()) break;
      take(i, std::move(item));
      lock.lock();
      ++taken[s];
      --left;
      changed.notify_all();
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failure) failure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    changed.notify_all();
  }
  for (std::thread& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vdk

#endif  // RORARO_VDK_INDEX_STREAMS_H
