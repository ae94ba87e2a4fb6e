#include "listen.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>

#include "server.h"
#include "socket_poll.h"

namespace {

// Connections taken for one notification while more are pending, up to
// this many and this long; then the event loop gets its turn, and the
// listener, still readable, notifies again.
constexpr int kAcceptsPerWakeUp = 16;
constexpr auto kWakeUpBudget = std::chrono::milliseconds(2);

}  // namespace

CListen::CListen(HttpServer* server, SocketPoll* poll) : server_(server), poll_(poll) {}

CListen::~CListen() {
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

bool CListen::Create(int port, int* boundPort, int* err) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    *err = errno;
    return false;
  }
  // Lets a restarted server bind while old connections linger in TIME_WAIT;
  // a port another program listens on still fails with EADDRINUSE.
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  if (port < 0 || port > 65535 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *err = (port < 0 || port > 65535) ? EINVAL : errno;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  socklen_t size = sizeof address;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
  address_ = address;
  *boundPort = ntohs(address.sin_port);
  return true;
}

bool CListen::Listen(int backlog, int* err) {
  if (::listen(fd_, backlog) != 0) {
    *err = errno;
    return false;
  }
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { OnReadable(); });
  return true;
}

// Whether a connection is waiting to be accepted. An accept that finds
// none costs a socket made and thrown away (as much as a tenth of a small
// file's answer); asking the listener costs a small part of that.
bool CListen::Pending() const {
  pollfd listener{fd_, POLLIN, 0};
  int n;
  do {
    n = ::poll(&listener, 1, 0);
  } while (n < 0 && errno == EINTR);
  // (When the question fails, the accept tells.)
  return n != 0;
}

// Under load the next connection is often pending once one is answered, and
// taking it here costs less than a round of the event loop; with nothing
// pending, the question that says so is the only cost.
void CListen::OnReadable() {
  // A page may shut the server down, which destroys the listener.
  QPointer<CListen> alive(this);
  const auto start = std::chrono::steady_clock::now();
  for (int taken = 0; taken < kAcceptsPerWakeUp; ++taken) {
    if (taken > 0 && std::chrono::steady_clock::now() - start > kWakeUpBudget) return;
    if (paused_ || (taken > 0 && !Pending())) return;
    bool accepted = false;
    poll_->RunPass([&] { accepted = server_->AcceptClient(); });
    if (!alive || !accepted) return;
  }
}

void CListen::PauseAccepting(int ms) {
  if (paused_ || !notifier_) return;
  paused_ = true;
  notifier_->setEnabled(false);
  QTimer::singleShot(ms, this, [this] {
    paused_ = false;
    notifier_->setEnabled(true);
  });
}
