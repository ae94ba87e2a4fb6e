// The state file of a running server and the browser start.
#include "instance.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Lets one start of the server find another through a small text file, and opens a browser on a
// page. The file's name comes from a hash of the configuration path, so writer, reader and remover
// agree only when given the same path text. A reader believes the file only after checking that
// its process is alive and, unless the caller knows the lock is held, that its port answers. The
// browser runs under a shell that prints the fallback line itself when the program fails.
struct State {
  long pid = 0;
  int port = 0;
};

// Unknown lines are skipped and a repeated key takes its last value. Text that is not a number
// reads as 0, so the range check rejects it along with a missing line.
bool ReadState(const std::string& path, State* state) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("pid=", 0) == 0) state->pid = std::atol(line.c_str() + 4);
    if (line.rfind("port=", 0) == 0) state->port = std::atoi(line.c_str() + 5);
  }
  return state->pid > 0 && state->port > 0 && state->port < 65536;
}

// Signal 0 delivers nothing and only tests the pid; EPERM means the process exists but may not be
// signalled by this user.
bool Alive(long pid) { return kill(pid_t(pid), 0) == 0 || errno == EPERM; }

// Whether 127.0.0.1:port takes a connection within a second.
bool PortAnswers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  // The socket is non-blocking, so a pending connect is normal. A refused connect also wakes poll,
  // hence SO_ERROR decides.
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    ok = poll(&p, 1, 1000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
         error == 0;
  }
  close(fd);
  return ok;
}

}  // namespace

std::string InstanceStatePath(const std::string& configPath) {
  QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(configPath), QCryptographicHash::Sha1)
          .toHex()
          .left(16);
  return folder.toStdString() + "/roraro-" + hash.toStdString() + ".state";
}

bool WriteInstanceState(const std::string& configPath, int port) {
  const std::string path = InstanceStatePath(configPath);
  // The temporary file lies in the same folder, as an atomic rename needs, and the pid keeps two
  // starting processes from writing the same one.
  const std::string temporary = path + "." + std::to_string(getpid());
  const std::string text =
      "pid=" + std::to_string(getpid()) + "\nport=" + std::to_string(port) + "\n";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  // close comes first in the expression so that the descriptor is released even after a failed
  // write.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

void RemoveInstanceState(const std::string& configPath) {
  const std::string path = InstanceStatePath(configPath);
  State state;
  if (ReadState(path, &state) && state.pid == getpid()) unlink(path.c_str());
}

int RunningInstancePort(const std::string& configPath, bool lockHeld, double waitSeconds) {
  const std::string path = InstanceStatePath(configPath);
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(waitSeconds * 1000));
  for (;;) {
    State state;
    // A file with this process's own pid can't describe another server.
    if (ReadState(path, &state) && state.pid != getpid()) {
      if (Alive(state.pid) && (lockHeld || PortAnswers(state.port))) return state.port;
      if (!Alive(state.pid)) unlink(path.c_str());  // left by a server that died
    }
    // Without the lock there is one look only. With it, a wait of 0.12 looks at about 0, 50, 100
    // and 150 ms, then gives up.
    if (!lockHeld || std::chrono::steady_clock::now() >= until) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string LocalUrl(int port, const std::string& page) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + page;
}

void StartBrowser(const std::string& browser, const std::string& url, double waitSeconds) {
  const std::string notice = "Open " + url + " in a browser";
  if (browser.empty()) {
    std::fprintf(stderr, "%s\n", notice.c_str());
    std::fflush(stderr);
    return;
  }
  // A shell in between waits for the browser program and says where to go
  // when it fails; the program's own complaints are not the user's concern.
  const char* const script =
      "\"$1\" \"$2\" >/dev/null 2>&1 </dev/null || printf '%s\\n' \"$3\" >&2";
  if (waitSeconds > 0) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      setsid();
      // The second "sh" becomes $0, so browser, url and notice are $1 to $3; as arguments, their
      // spaces or "&" are not parsed as shell code.
      execl("/bin/sh", "sh", "-c", script, "sh", browser.c_str(), url.c_str(), notice.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (child > 0) {
      const auto until = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<long>(waitSeconds * 1000));
      // An ended child or a waitpid error stops the loop early; at the deadline the child is left
      // running.
      while (waitpid(child, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
  }
  // Also reached when fork failed. False here means the shell itself did not start, so the notice
  // must be printed directly.
  const bool started = QProcess::startDetached(
      QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(script),
                                  QStringLiteral("sh"), QString::fromStdString(browser),
                                  QString::fromStdString(url), QString::fromStdString(notice)});
  if (!started) {
    std::fprintf(stderr, "%s\n", notice.c_str());
    std::fflush(stderr);
  }
}
