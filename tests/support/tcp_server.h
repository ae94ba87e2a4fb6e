// A remote database server for the shard tests: xapian-tcpsrv on a free
// loopback port, in a session of its own (it signals its whole process group
// when it stops), stopped by its process id.
#ifndef RORARO_TESTS_SUPPORT_TCP_SERVER_H
#define RORARO_TESTS_SUPPORT_TCP_SERVER_H

#include <sys/types.h>

#include <string>

namespace testsupport {

class TcpServer {
 public:
  TcpServer() = default;
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;
  ~TcpServer() { Stop(); }

  // Serves database folder db (made when writable and missing) on a free
  // port; false when no server came up.
  bool Start(const std::string& db, bool writable);
  // Serves again on the port it had (after Stop).
  bool Restart();
  // Kills the server and waits for it.
  void Stop();
  // Stops and continues the server's processes (SIGSTOP, SIGCONT): a
  // server that hangs, its connections accepted and never answered.
  void Pause();
  void Resume();

  unsigned port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Url() const { return "tcp://" + Address(); }

 private:
  bool Launch();
  std::string db_;
  bool writable_ = false;
  unsigned port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsupport

#endif  // RORARO_TESTS_SUPPORT_TCP_SERVER_H
