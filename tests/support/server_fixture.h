// The real server, started on port 0 in a temporary folder, and a client
// that talks to it over loopback sockets.
#ifndef RORARO_TESTS_SUPPORT_SERVER_FIXTURE_H
#define RORARO_TESTS_SUPPORT_SERVER_FIXTURE_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "temp_dir.h"

// A temporary folder with html/en, templates/en and a configuration file.
class Site : public TempDir {
 public:
  Site();
  // The configuration file: the defaults of the tests, with the settings of
  // `extra` ({section, key, value}) added or replacing them.
  struct Setting {
    std::string section, key, value;
  };
  void Configure(const std::vector<Setting>& extra = {}) const;
  // The folder the server is started in; empty: the site's own.
  std::string startFolder;
};

class Server {
 public:
  // Starts roraro -quiet -headless -config <site>/roraro.cfg in the site's
  // folder (or its startFolder) with its per-user store inside the site;
  // waits for the port.
  explicit Server(const Site& site, std::vector<std::string> extraArgs = {"-quiet"});
  ~Server();
  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // SIGTERM, then the exit status (-1 when it did not end in 10 s).
  int Stop();
  // Standard error so far (the status lines).
  std::string Errors() const;

 private:
  const Site& site_;
  pid_t pid_ = -1;
  int port_ = 0;
  int stopped_ = -2;
};

// Runs roraro with `args` in the site's folder to its end; returns the exit
// status and fills *errors with standard error and *output, when given,
// with standard output. Its runtime folder ($XDG_RUNTIME_DIR) is the site's
// "run".
int RunServerToEnd(const Site& site, const std::vector<std::string>& args, std::string* errors,
                   std::string* output = nullptr);

class Client {
 public:
  // Connects to 127.0.0.1:port, from `source` when given.
  explicit Client(int port, const char* source = nullptr);
  ~Client();
  bool connected() const { return fd_ >= 0; }
  void Send(const std::string& bytes);
  void ShutdownWrite();
  // Everything until the server closes (or `seconds` pass).
  std::string ReadAll(double seconds = 10);
  // True when the server closed the connection within `seconds`.
  bool ClosedWithin(double seconds);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Sends `request` on a new connection and returns the whole answer.
std::string Exchange(int port, const std::string& request);

// The header block (up to the blank line) and the body of an answer.
struct Response {
  std::vector<std::string> headers;  // without line ends; empty when bare
  std::string body;
};
Response Split(const std::string& answer);

#endif  // RORARO_TESTS_SUPPORT_SERVER_FIXTURE_H
