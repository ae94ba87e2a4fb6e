#include "socket_poll.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>

namespace {

// Events taken from the set in one pass.
constexpr int kPassEvents = 64;

// Passes run for one wake-up of the event loop while events keep coming
// (under load the next connection is usually there once a pass ends, and a
// pass costs less than a round of the event loop), up to this many and this
// long; then the loop gets its turn (timers, windows), and the set, still
// readable, wakes it again.
constexpr int kPassesPerWakeUp = 16;
constexpr auto kWakeUpBudget = std::chrono::milliseconds(2);

}  // namespace

SocketPoll::SocketPoll() : fd_(epoll_create1(EPOLL_CLOEXEC)) {
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { Dispatch(); });
}

SocketPoll::~SocketPoll() {
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

void SocketPoll::Dispatch() {
  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < kPassesPerWakeUp; ++pass) {
    if (pass > 0 && std::chrono::steady_clock::now() - start > kWakeUpBudget) return;
    epoll_event ready[kPassEvents];
    const int n = epoll_wait(fd_, ready, kPassEvents, 0);
    if (n <= 0) return;
    // A handler may run a nested event loop (a message box); only the
    // outermost pass ends with the pass-end function.
    ++passDepth_;
    for (int i = 0; i < n; ++i) {
      auto found = handlers_.find(ready[i].data.u64);
      if (found != handlers_.end()) found->second->OnSocketEvent(ready[i].events);
    }
    if (--passDepth_ > 0) return;
    if (passEnd_) passEnd_();
  }
}

void SocketPoll::RunPass(const std::function<void()>& work) {
  ++passDepth_;
  work();
  if (--passDepth_ > 0) return;
  if (passEnd_) passEnd_();
}

bool SocketPoll::Watch::Set(SocketPoll* poll, int fd, uint32_t events, Handler* handler) {
  if (events == events_) return true;
  if (!poll || !poll->ok() || fd < 0) return events == 0;
  if (events == 0) {
    epoll_event none{};
    epoll_ctl(poll->fd_, EPOLL_CTL_DEL, fd, &none);
    Forget(poll);
    return true;
  }
  epoll_event wanted{};
  wanted.events = events;
  if (id_ == 0) {
    const uint64_t id = poll->nextId_++;
    wanted.data.u64 = id;
    if (epoll_ctl(poll->fd_, EPOLL_CTL_ADD, fd, &wanted) != 0) return false;
    poll->handlers_[id] = handler;
    id_ = id;
  } else {
    wanted.data.u64 = id_;
    if (epoll_ctl(poll->fd_, EPOLL_CTL_MOD, fd, &wanted) != 0) return false;
  }
  events_ = events;
  return true;
}

void SocketPoll::Watch::Forget(SocketPoll* poll) {
  if (id_ != 0 && poll) poll->handlers_.erase(id_);
  id_ = 0;
  events_ = 0;
}
