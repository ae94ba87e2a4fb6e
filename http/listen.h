// The listening socket. Its accept notification hands over to the server.
#ifndef RORARO_HTTP_LISTEN_H
#define RORARO_HTTP_LISTEN_H

#include <netinet/in.h>

#include <QObject>

class HttpServer;
class QSocketNotifier;
class SocketPoll;

class CListen : public QObject {
  Q_OBJECT

 public:
  // Each accept runs as a pass of `poll` (whose pass end handles what the
  // new connection posted); `poll` must outlive the listener.
  CListen(HttpServer* server, SocketPoll* poll);
  ~CListen() override;

  // Binds a stream socket to `port` on 127.0.0.1 (the server answers the
  // loopback only, so nothing else may even connect) and reads the bound
  // port back. False with the errno value in *err on failure.
  bool Create(int port, int* boundPort, int* err);
  // Listens with `backlog` and starts accept notifications.
  bool Listen(int backlog, int* err);
  int fd() const { return fd_; }
  // The bound address: the local address of every connection it accepts.
  const sockaddr_in& address() const { return address_; }
  // Stops accept notifications for `ms` milliseconds: when the process is
  // out of descriptors the pending connection cannot be taken, and the
  // notification would otherwise come again at once, forever.
  void PauseAccepting(int ms);

 private:
  void OnReadable();
  bool Pending() const;

  HttpServer* server_;
  SocketPoll* poll_;
  QSocketNotifier* notifier_ = nullptr;  // a child: deleted with the listener
  int fd_ = -1;
  sockaddr_in address_{};
  bool paused_ = false;
};

#endif  // RORARO_HTTP_LISTEN_H
