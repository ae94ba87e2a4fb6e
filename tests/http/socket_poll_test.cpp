#include "socket_poll.h"

#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <string>
#include <vector>

namespace {

// Both ends of a socket pair; the test writes to `peer` to make `end` readable.
struct Pair {
  int end = -1, peer = -1;
  Pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0) {
      end = fds[0];
      peer = fds[1];
    }
  }
  ~Pair() {
    if (end >= 0) close(end);
    if (peer >= 0) close(peer);
  }
};

struct Recorder : SocketPoll::Handler {
  std::vector<uint32_t> events;
  std::function<void()> onEvent;
  void OnSocketEvent(uint32_t e) override {
    events.push_back(e);
    if (onEvent) onEvent();
  }
};

// Runs the event loop for up to `ms` milliseconds or until `done`.
void Spin(int ms, const std::function<bool()>& done = [] { return false; }) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms && !done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(SocketPollTest, AHandlerForgottenDuringAPassHearsNoEventOfIt) {
  SocketPoll poll;
  ASSERT_TRUE(poll.ok());
  Pair a, b;
  Recorder ra, rb;
  SocketPoll::Watch wa, wb;
  int passEnds = 0;
  poll.SetPassEnd([&] { ++passEnds; });
  ASSERT_TRUE(wa.Set(&poll, a.end, EPOLLIN, &ra));
  ASSERT_TRUE(wb.Set(&poll, b.end, EPOLLIN, &rb));
  // Whichever comes first reads its byte and closes the other, as a
  // connection closed while the events of its pass are handled.
  auto takeAndClose = [&](Pair* own, Pair* other, SocketPoll::Watch* otherWatch) {
    char c;
    EXPECT_EQ(read(own->end, &c, 1), 1);
    otherWatch->Forget(&poll);
    close(other->end);
    other->end = -1;
  };
  ra.onEvent = [&] { takeAndClose(&a, &b, &wb); };
  rb.onEvent = [&] { takeAndClose(&b, &a, &wa); };
  ASSERT_EQ(write(a.peer, "x", 1), 1);
  ASSERT_EQ(write(b.peer, "x", 1), 1);
  Spin(100);
  EXPECT_EQ(ra.events.size() + rb.events.size(), 1u);
  EXPECT_EQ(passEnds, 1);
  EXPECT_FALSE(poll.inPass());
}

TEST(SocketPollTest, ASocketWithoutEventsLeavesTheSetEvenWhenItsPeerEnds) {
  SocketPoll poll;
  Pair a;
  Recorder r;
  SocketPoll::Watch w;
  ASSERT_TRUE(w.Set(&poll, a.end, EPOLLIN, &r));
  ASSERT_TRUE(w.Set(&poll, a.end, 0, &r));
  EXPECT_FALSE(w.watched());
  close(a.peer);  // an ended peer would report EPOLLHUP, asked for or not
  a.peer = -1;
  Spin(100);
  EXPECT_TRUE(r.events.empty());
  // Watched again, it hears the end.
  ASSERT_TRUE(w.Set(&poll, a.end, EPOLLIN, &r));
  Spin(500, [&] { return !r.events.empty(); });
  ASSERT_FALSE(r.events.empty());
  EXPECT_TRUE(r.events[0] & (EPOLLIN | EPOLLHUP));
  w.Forget(&poll);
}

// The listener's accepts run as passes of their own: what they post must be
// handled at their end, and only once when one runs inside another pass.
TEST(SocketPollTest, APassRunDirectlyEndsOnceAtTheOutermostEnd) {
  SocketPoll poll;
  std::vector<std::string> order;
  poll.SetPassEnd([&] { order.push_back(poll.inPass() ? "end inside a pass" : "end"); });
  poll.RunPass([&] {
    order.push_back("work");
    EXPECT_TRUE(poll.inPass());
    poll.RunPass([&] { order.push_back("nested work"); });
  });
  EXPECT_EQ(order, (std::vector<std::string>{"work", "nested work", "end"}));
  EXPECT_FALSE(poll.inPass());
}

}  // namespace
