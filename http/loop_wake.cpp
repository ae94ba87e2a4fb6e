// The eventfd wake-up of the event loop.
#include "loop_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>

LoopWake::LoopWake(std::function<void()> run) : run_(std::move(run)) {
  fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    uint64_t count = 0;
    ssize_t n;
    do {
      // Reading sets the eventfd's counter back to zero, so three Wake calls before this point
      // give one run_; left unread, the descriptor would stay readable and notify again at once.
      n = ::read(fd_, &count, sizeof count);
    } while (n < 0 && errno == EINTR);
    run_();
  });
}

LoopWake::~LoopWake() {
  // The notifier must go first, so that it never watches a closed descriptor.
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void LoopWake::Wake() {
  if (fd_ < 0) return;
  const uint64_t one = 1;
  ssize_t n;
  do {
    n = ::write(fd_, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}
