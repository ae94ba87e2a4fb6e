#include "listen.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>
#include <cerrno>

#include "server.h"

CListen::CListen(HttpServer* server, SocketPoll* poll) : server_(server), poll_(poll) {}

CListen::~CListen() {
  watch_.Forget(poll_);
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
  *boundPort = ntohs(address.sin_port);
  return true;
}

bool CListen::Listen(int backlog, int* err) {
  if (::listen(fd_, backlog) != 0) {
    *err = errno;
    return false;
  }
  if (!watch_.Set(poll_, fd_, EPOLLIN, this)) {
    *err = errno;
    return false;
  }
  return true;
}

void CListen::OnSocketEvent(uint32_t /*events*/) {
  if (!paused_) server_->AcceptClient();
}

void CListen::PauseAccepting(int ms) {
  if (paused_ || watch_.events() == 0) return;
  paused_ = true;
  watch_.Set(poll_, fd_, 0, this);
  QTimer::singleShot(ms, this, [this] {
    paused_ = false;
    watch_.Set(poll_, fd_, EPOLLIN, this);
  });
}
