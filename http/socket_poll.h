// One readiness set for the connections, watched by the event loop through
// a single notifier.
//
// A socket notifier of the event loop costs a wake-up of the loop when it is
// made and another when it is deleted, and a connection lives for one
// request: a notifier per connection would cost two wake-ups per request.
// Here the sockets join and leave one epoll set instead, and only the set's
// own descriptor is known to the event loop. (The listener lives as long as
// the server and has a notifier of its own: its readiness comes with the
// event loop's own wait, with no epoll_wait to find it; its work runs as a
// pass through RunPass.)
//
// The events that are ready when the loop finds the set readable are handled
// in one pass; after the pass, the pass-end function runs (the server handles
// the messages that the connections posted during the pass there, from the
// event loop and not inside the notification of any connection).
//
// Main thread only.
#ifndef RORARO_HTTP_SOCKET_POLL_H
#define RORARO_HTTP_SOCKET_POLL_H

#include <QObject>
#include <cstdint>
#include <functional>
#include <unordered_map>

class QSocketNotifier;

class SocketPoll : public QObject {
 public:
  // What a watched socket is told.
  class Handler {
   public:
    // `events` are epoll event bits; EPOLLERR and EPOLLHUP come whether they
    // were asked for or not.
    virtual void OnSocketEvent(uint32_t events) = 0;

   protected:
    ~Handler() = default;
  };

  SocketPoll();
  ~SocketPoll() override;
  SocketPoll(const SocketPoll&) = delete;
  SocketPoll& operator=(const SocketPoll&) = delete;

  // False when the set could not be made (error() tells why); nothing can
  // be watched then.
  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }

  // One watched socket. Its events are EPOLLIN and EPOLLOUT; with neither it
  // is taken out of the set (so that an ended peer's EPOLLHUP does not wake
  // the loop for nothing). The handler must outlive the Watch or call
  // Forget first.
  class Watch {
   public:
    // Sets the events of `fd` for `handler`; false (errno set) on failure.
    bool Set(SocketPoll* poll, int fd, uint32_t events, Handler* handler);
    // The handler hears nothing more, not even events already fetched in
    // the running pass. Call it before the socket is closed: the set drops a
    // closed socket by itself only once no other process holds a copy.
    void Forget(SocketPoll* poll);
    uint32_t events() const { return events_; }
    bool watched() const { return id_ != 0; }

   private:
    uint64_t id_ = 0;  // 0: not in the set
    uint32_t events_ = 0;
  };

  void SetPassEnd(std::function<void()> passEnd) { passEnd_ = std::move(passEnd); }
  // Runs `work` as a pass of its own, for a socket the event loop watches
  // directly: the pass end follows it (unless `work` ran inside another
  // pass, whose end then comes later).
  void RunPass(const std::function<void()>& work);
  // Whether a pass of events is being handled (its pass end is still to come).
  bool inPass() const { return passDepth_ > 0; }

 private:
  void Dispatch();

  int fd_ = -1;
  int error_ = 0;
  QSocketNotifier* notifier_ = nullptr;
  // Events carry an id, not a pointer: an event of a socket that was
  // forgotten (or whose process copy outlived its close) finds no handler.
  std::unordered_map<uint64_t, Handler*> handlers_;
  uint64_t nextId_ = 1;
  int passDepth_ = 0;
  std::function<void()> passEnd_;
};

#endif  // RORARO_HTTP_SOCKET_POLL_H
