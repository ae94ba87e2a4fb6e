// Pages on the worker threads of the pool: a slow page holds no other
// client, pages run at once keep their own records, and the pool itself
// hands every page back to the event loop.
#include "page_pool.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "server_fixture.h"

namespace {

using Setting = Site::Setting;

// Whether bytes (or the end) wait on the socket now.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(PagePoolTest, EveryPageComesBackOnTheLoopThreadAfterItsWork) {
  const QThread* loopThread = QThread::currentThread();
  std::atomic<int> offLoop{0};
  int done = 0;
  {
    PagePool pool(4);
    ASSERT_EQ(pool.threads(), 4);
    std::vector<int> worked(64, 0);
    for (int i = 0; i < 64; ++i)
      pool.Run(
          [&, i] {
            worked[size_t(i)] = i + 1;
            if (QThread::currentThread() != loopThread) ++offLoop;
          },
          [&, i] {
            EXPECT_EQ(QThread::currentThread(), loopThread);
            EXPECT_EQ(worked[size_t(i)], i + 1);
            ++done;
          });
    while (done < 64) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  EXPECT_EQ(offLoop.load(), 64);

  // One thread: no worker, the page and its answer run inside Run.
  PagePool inline_(1);
  EXPECT_EQ(inline_.threads(), 0);
  bool ran = false, answered = false;
  inline_.Run([&] { ran = QThread::currentThread() == loopThread; }, [&] { answered = ran; });
  EXPECT_TRUE(answered);
}

class PageThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.Write("html/en/style.css", "body { color: red; }\n");
    site.Write("templates/en/slow.hts", "before\n#SLEEP 2\nafter $q\n");
    site.Write("templates/en/echo.hts", "q=$q t=$template\n");
  }
  Site site;
};

TEST_F(PageThreadsTest, SlowPageDoesNotHoldAStaticFileBesideIt) {
  site.Configure({{"Server", "PageThreads", "4"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  Client slow(server.port());
  ASSERT_TRUE(slow.connected());
  slow.Send("GET /slow.hts?q=late HTTP/1.0\r\n\r\n");
  // The file comes whole while the page still sleeps: its connection has
  // nothing yet.
  Response file = Split(Exchange(server.port(), "GET /style.css HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(file.body, "body { color: red; }\n");
  EXPECT_FALSE(Readable(slow.fd()));
  Response page = Split(slow.ReadAll(20));
  EXPECT_EQ(page.body.rfind("before\nafter late\n", 0), 0u) << page.body;
}

TEST_F(PageThreadsTest, PagesRunAtOnceEachAnswerTheirOwnRequest) {
  site.Configure({{"Server", "PageThreads", "4"}, {"Server", "MaxClients", "64"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  std::vector<std::thread> clients;
  std::atomic<int> wrong{0};
  for (int c = 0; c < 16; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; i < 10; ++i) {
        const std::string q = std::to_string(c) + "x" + std::to_string(i);
        Response r = Split(Exchange(server.port(), "GET /echo.hts?q=" + q + " HTTP/1.0\r\n\r\n"));
        if (r.body.rfind("q=" + q + " t=echo.hts\n", 0) != 0) {
          ADD_FAILURE() << q << ": " << r.body;
          ++wrong;
        }
      }
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(PageThreadsTest, ServerGoingDownWhileAPageRunsEndsCleanly) {
  site.Configure({{"Server", "PageThreads", "2"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  Client slow(server.port());
  slow.Send("GET /slow.hts HTTP/1.0\r\n\r\n");
  // The page is under way when the server is told to stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
