/*
 * Runs the real server binary as a child process for tests and talks to it over TCP. Site lays out
 * the folders and writes the configuration, Spawn forks and executes the binary with its output
 * redirected, and Server or RunServerToEnd waits on that process. Server learns the port from the
 * first line the child prints, and a Client then connects to it. The waits poll in short steps
 * against a deadline, so that a hanging server fails a test instead of blocking it.
 */
#include "server_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The steady clock is used because deadlines must not move when the system time is changed.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Returns the child's pid and hands the read end of its standard output to the caller, who has to
// close it. Standard error goes to a file in the site, so it can be read while the child runs and
// after it ended.
pid_t Spawn(const Site& site, const std::vector<std::string>& args, int* outFd) {
  int out[2];
  // Both pipe ends close by themselves at execv. The copy that dup2 makes on descriptor 1 does not
  // inherit the flag, so the program keeps just its standard output.
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir((site.startFolder.empty() ? site.path() : site.startFolder).c_str()) != 0) _exit(127);
    dup2(out[1], 1);
    // Appending keeps the lines of earlier runs on the same site.
    int err = open(site.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (err >= 0) dup2(err, 2);
    setenv("XDG_CONFIG_HOME", site.File("home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", site.File("run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv;
    std::string binary = RORARO_BINARY;
    argv.push_back(binary.data());
    // argv holds pointers into these strings, so the copy has to live until execv. It is a copy
    // because execv takes pointers to non-const characters.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // The parent must drop its write end, otherwise reading would never report end of file after the
  // child has ended.
  close(out[1]);
  *outFd = out[0];
  return pid;
}

}  // namespace

Site::Site() : TempDir("roraro-http") {
  std::filesystem::create_directories(File("html/en"));
  std::filesystem::create_directories(File("templates/en"));
  std::filesystem::create_directories(File("run"));
  // A runtime folder is expected to be accessible to its owner alone, so the permissions are set
  // outright and do not depend on the umask.
  std::filesystem::permissions(File("run"), std::filesystem::perms::owner_all);
  Configure();
}

void Site::Configure(const std::vector<Setting>& extra) const {
  std::vector<Setting> all = {
      {"Server", "SaveToRegistry", "0"},
      {"Server", "PortNumber", "0"},
      {"Server", "Sanity", "1"},
      {"HTML", "Box", "./html"},
      {"HTML", "TemplateBox", "./templates"},
      {"HTML", "Browser", "./browser.sh"},
      {"Logging", "LogFile", "./access.log"},
  };
  // A setting replaces a default when both section and key match: {"Server", "PortNumber", "8080"}
  // changes the 0 above, while an unknown key is appended. A later duplicate in extra wins over an
  // earlier one.
  for (const Setting& e : extra) {
    bool replaced = false;
    for (Setting& s : all)
      if (s.section == e.section && s.key == e.key) {
        s.value = e.value;
        replaced = true;
      }
    if (!replaced) all.push_back(e);
  }
  // Section names are collected in order of first appearance, so each gets one heading even when
  // extra adds keys to it at the end of the list.
  std::vector<std::string> sections;
  for (const Setting& s : all)
    if (std::find(sections.begin(), sections.end(), s.section) == sections.end())
      sections.push_back(s.section);
  std::string text;
  for (const std::string& section : sections) {
    text += "[" + section + "]\n";
    for (const Setting& s : all)
      if (s.section == section) text += s.key + "=" + s.value + "\n";
  }
  Write("roraro.cfg", text);
}

Server::Server(const Site& site, std::vector<std::string> extraArgs) : site_(site) {
  std::vector<std::string> args = {"-headless", "-config", site.File("roraro.cfg")};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  int out = -1;
  pid_ = Spawn(site, args, &out);
  if (pid_ < 0) return;
  std::string text;
  double deadline = Now() + 15;
  while (Now() < deadline && text.find('\n') == std::string::npos) {
    pollfd p{out, POLLIN, 0};
    // The wait is cut into steps of 200 ms so that the deadline is looked at again even when
    // nothing arrives.
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[256];
    ssize_t n = read(out, buffer, sizeof buffer);
    // End of file means the child closed its output, usually by exiting, so there is no point in
    // waiting out the 15 seconds.
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  close(out);
  const std::string prefix = "Listening on port: ";
  // The text has to begin with the prefix. From "Listening on port: 40123\n" atoi reads 40123 and
  // stops at the line end; with any other text the port stays 0 and started() is false.
  if (text.rfind(prefix, 0) == 0) port_ = std::atoi(text.c_str() + prefix.size());
}

Server::~Server() { Stop(); }

int Server::Stop() {
  if (pid_ < 0) return stopped_;
  // The value -2 marks a server not stopped yet. Later calls, including the one from the
  // destructor, return the first result and send no signal to a pid that may belong to another
  // process by then.
  if (stopped_ != -2) return stopped_;
  kill(pid_, SIGTERM);
  double deadline = Now() + 10;
  int status = 0;
  while (Now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Death by a signal is reported as 128 plus its number, as shells do: SIGTERM, number 15,
      // gives 143.
      stopped_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return stopped_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  stopped_ = -1;
  return stopped_;
}

std::string Server::Errors() const { return site_.Read("stderr.txt"); }

int RunServerToEnd(const Site& site, const std::vector<std::string>& args, std::string* errors,
                   std::string* output) {
  // Spawn appends to this file, so it is removed first to keep errors of earlier runs out of the
  // result.
  std::filesystem::remove(site.File("stderr.txt"));
  int out = -1;
  pid_t pid = Spawn(site, args, &out);
  int status = 0;
  double deadline = Now() + 15;
  int result = -1;
  std::string text;
  while (Now() < deadline) {
    pollfd p{out, POLLIN, 0};
    // Output is read while the process runs, because a full pipe would block the child and it
    // would never end.
    if (poll(&p, 1, 20) > 0) {
      char buffer[256];
      ssize_t n = read(out, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, size_t(n));
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
  }
  // What the process wrote just before it ended.
  for (pollfd p{out, POLLIN, 0}; poll(&p, 1, 0) > 0;) {
    char buffer[256];
    ssize_t n = read(out, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  if (output) *output = text;
  if (result == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(out);
  *errors = site.Read("stderr.txt");
  return result;
}

Client::Client(int port, const char* source) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (source) {
    sockaddr_in from{};
    // The port in from stays 0, so the system picks the source port and only the address is fixed.
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

Client::~Client() {
  if (fd_ >= 0) close(fd_);
}

void Client::Send(const std::string& bytes) {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    // send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the server into an error return, where SIGPIPE would end the test program.
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += size_t(n);
  }
}

void Client::ShutdownWrite() {
  if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

std::string Client::ReadAll(double seconds) {
  std::string out;
  double deadline = Now() + seconds;
  while (fd_ >= 0 && Now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[65536];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  return out;
}

bool Client::ClosedWithin(double seconds) {
  double deadline = Now() + seconds;
  while (fd_ >= 0 && Now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    // Data that arrives earlier is thrown away. A reset counts as closed just like an orderly end.
    if (n <= 0) return true;
  }
  return false;
}

std::string Exchange(int port, const std::string& request) {
  Client c(port);
  c.Send(request);
  return c.ReadAll();
}

Response Split(const std::string& answer) {
  Response r;
  // An answer without a status line is taken whole as the body, and headers stays empty.
  if (answer.rfind("HTTP/", 0) != 0) {
    r.body = answer;
    return r;
  }
  size_t end = answer.find("\r\n\r\n");
  // Without a blank line end is npos, so the head takes the whole answer and the body is empty.
  std::string head = answer.substr(0, end);
  r.body = end == std::string::npos ? "" : answer.substr(end + 4);
  size_t start = 0;
  // The status line becomes headers[0]. For the head "A\r\nB", of length 4, start goes 0, 3, 6 and
  // the loop ends after two lines.
  while (start <= head.size()) {
    size_t e = head.find("\r\n", start);
    if (e == std::string::npos) e = head.size();
    r.headers.push_back(head.substr(start, e - start));
    start = e + 2;
  }
  return r;
}
