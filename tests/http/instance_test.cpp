// A second start, the state file that lets it find the running server, the
// fixed port's fallback and the browser start, over real processes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "instance.h"
#include "server_fixture.h"

namespace {

// Gives each test its own site with a recording browser script and works out where the state file
// of that site's server will lie. State() and Opened() poll rather than look once, because the
// server and the browser are other processes that write their files in their own time.
class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.Write("templates/en/splash.hts", "splash\n");
    // Stands in for a browser: each start appends the address it was given as one line, so
    // opened.txt shows which address was opened and how often.
    site.Write("browser.sh", "#!/bin/sh\necho \"$1\" >> opened.txt\n");
    chmod(site.File("browser.sh").c_str(), 0700);
    // The state file as the server names it: the test process looks into
    // the same runtime folder.
    setenv("XDG_RUNTIME_DIR", site.File("run").c_str(), 1);
    statePath = InstanceStatePath(site.File("roraro.cfg"));
  }
  // The state file once it is there (it is written just after the port
  // line).
  std::string State() {
    // Site::Read takes a name relative to the site, so the folder and its slash are cut off: with
    // /tmp/s as the folder, /tmp/s/run/x becomes run/x.
    const std::string name = statePath.substr(site.path().size() + 1);
    for (int i = 0; i < 100 && !std::filesystem::exists(statePath); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return site.Read(name);
  }
  std::string Opened(double seconds) {
    // Twenty rounds a second: 5 seconds are 100 polls of 50 ms, and 0 seconds read the file at
    // once. The wait ends with the first content seen.
    for (int i = 0; i < int(seconds * 20) && site.Read("opened.txt").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return site.Read("opened.txt");
  }
  std::vector<std::string> Args(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-headless", "-config", site.File("roraro.cfg")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  Site site;
  std::string statePath;
};

// A listening socket on 127.0.0.1 that some other program holds.
struct TakenPort {
  TakenPort() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // Port 0 in the zeroed address lets the kernel choose a free port, and getsockname tells
    // which. The member stays 0 if a step fails, which the test asserts against.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port = ntohs(a.sin_port);
  }
  ~TakenPort() { close(fd); }
  int fd = -1;
  int port = 0;
};

TEST_F(InstanceTest, SecondStartNamesTheRunningServerAndLeavesItAlone) {
  Server first(site);
  ASSERT_TRUE(first.started());
  const std::string url = "http://127.0.0.1:" + std::to_string(first.port()) + "/";
  EXPECT_EQ(State(),
            "pid=" + std::to_string(first.pid()) + "\nport=" + std::to_string(first.port()) + "\n");
  struct Case {
    std::vector<std::string> extra;
    std::string opened;
  } cases[] = {
      {{"-quiet"}, ""},  // -quiet: no browser, from either process
      {{}, url + "start.hts\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.empty() ? "loud" : "quiet");
    // Drops what an earlier round recorded, so the comparison sees this start alone.
    std::filesystem::remove(site.File("opened.txt"));
    std::string errors, output;
    EXPECT_EQ(RunServerToEnd(site, Args(c.extra), &errors, &output), 0);
    EXPECT_EQ(output, "RorAro is already running at " + url + "\n");
    // Nothing can be polled for when no browser is expected, so a late one gets 1.2 seconds to
    // show itself before the single read.
    if (c.opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(Opened(c.opened.empty() ? 0 : 5), c.opened);
  }
  EXPECT_NE(Exchange(first.port(), "GET /splash.hts\r\n").find("splash"), std::string::npos);
  EXPECT_EQ(first.Stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(statePath)) << "the state file outlived its server";
}

TEST_F(InstanceTest, StateFileOfAServerThatDiedIsReplaced) {
  // A pid that is no process: a child that has ended.
  pid_t gone = fork();
  // _exit leaves the child without running the exit handlers and stream flushes inherited from the
  // test process.
  if (gone == 0) _exit(0);
  // Until it is reaped the child is a zombie and its pid still counts as a process.
  waitpid(gone, nullptr, 0);
  site.Write(statePath.substr(site.path().size() + 1),
             "pid=" + std::to_string(gone) + "\nport=1\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  EXPECT_EQ(State(), "pid=" + std::to_string(server.pid()) +
                         "\nport=" + std::to_string(server.port()) + "\n");
}

TEST_F(InstanceTest, TakenFixedPortFallsBackToAFreeOneWithOneLine) {
  TakenPort taken;
  ASSERT_GT(taken.port, 0);
  site.Configure(
      {{"Server", "PortNumber", std::to_string(taken.port)}, {"Server", "PortFallback", "1"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  EXPECT_NE(server.port(), taken.port);
  EXPECT_NE(server.Errors().find("Port " + std::to_string(taken.port) +
                                 " is taken by another program; RorAro listens on "
                                 "http://127.0.0.1:" +
                                 std::to_string(server.port()) + "/ for this run.\n"),
            std::string::npos)
      << server.Errors();
  EXPECT_NE(Exchange(server.port(), "GET /splash.hts\r\n").find("splash"), std::string::npos);
  // Without the fallback a taken port still ends the start.
  server.Stop();
  // The taken socket is still open here, and this time PortFallback is not named, so the start is
  // expected to end with 1.
  site.Configure({{"Server", "PortNumber", std::to_string(taken.port)}});
  std::string errors;
  EXPECT_EQ(RunServerToEnd(site, Args({"-quiet"}), &errors), 1);
  EXPECT_NE(errors.find("RorAro cannot listen on port " + std::to_string(taken.port) +
                        ": address already in use"),
            std::string::npos)
      << errors;
}

TEST_F(InstanceTest, WithoutABrowserOneLineSaysWhereToGo) {
  // No command, a path that does not exist, and a program that starts but exits with a failure.
  for (const char* browser : {"", "./no-such-browser", "false"}) {
    SCOPED_TRACE(browser);
    site.Configure({{"HTML", "Browser", browser}});
    Server server(site, {});
    ASSERT_TRUE(server.started());
    const std::string line =
        "Open http://127.0.0.1:" + std::to_string(server.port()) + "/splash.hts in a browser\n";
    std::string errors;
    // The line may come after the server has reported its port, so the errors are read afresh for
    // up to five seconds.
    for (int i = 0; i < 100 && (errors = server.Errors()).find(line) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
    EXPECT_EQ(errors.find("no-such-browser"), std::string::npos) << errors;
    server.Stop();
  }
}

}  // namespace
