// A wake-up of the event loop from any thread: Wake() may be called on any
// thread, and the function given runs on the thread that made the LoopWake,
// from its event loop, once for the wake-ups that came before it ran.
//
// It is an eventfd watched by a notifier of the loop, so that nothing of the
// toolkit's own event queue travels between the threads: what the waking
// thread hands over it hands over under a lock of its own, which also
// orders it for the thread checkers.
#ifndef RORARO_HTTP_LOOP_WAKE_H
#define RORARO_HTTP_LOOP_WAKE_H

#include <functional>
#include <memory>

class QSocketNotifier;

class LoopWake {
 public:
  // Made (and destroyed) on the loop's thread. Without an eventfd (the
  // process is out of descriptors) ok() is false and Wake does nothing.
  explicit LoopWake(std::function<void()> run);
  ~LoopWake();
  LoopWake(const LoopWake&) = delete;
  LoopWake& operator=(const LoopWake&) = delete;

  bool ok() const { return fd_ >= 0; }
  void Wake();

 private:
  std::function<void()> run_;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

#endif  // RORARO_HTTP_LOOP_WAKE_H
