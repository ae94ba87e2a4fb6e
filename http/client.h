// The connection: one accepted socket that reads one request, answers it
// and is then removed by the server from the event loop. It owns the
// socket, the send queue, the request's deadline and the access record, and
// only moves bytes: the request it read becomes a Request value, which
// RouteRequest and the handlers (handlers.h) answer through the
// connection's Responder side. All of it runs on the main thread; only a
// template page's run goes to a worker (PagePool), and its answer comes
// back to the main thread.
//
// Writes never block: what the socket does not take at once waits in the
// send queue and goes out as the socket becomes writable. A request counts
// as answered (finished, access-log line, kill-socket) only once its whole
// answer was handed to the system.
#ifndef RORARO_HTTP_CLIENT_H
#define RORARO_HTTP_CLIENT_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <QObject>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "handlers.h"
#include "request.h"
#include "server.h"
#include "socket_poll.h"

class CClient : public QObject, public SocketPoll::Handler, public Responder {
  Q_OBJECT

 public:
  explicit CClient(HttpServer* server);
  ~CClient() override;

  // Accepts the pending connection of `listenFd`, a socket bound to the
  // address `local` (the connection's own end); false (errno set) on
  // failure.
  bool Accept(int listenFd, const sockaddr_in& local);
  // Reads what has arrived and lets receive notifications in (a rejected
  // client never reads).
  void StartReading();
  // Whether the whole request has arrived.
  bool RequestArrived() const { return requestDone_; }
  // Reads what is waiting of the request now, as a receive notification
  // would (a request that completes is answered). A page run may remove
  // the connection meanwhile.
  void ReadWaiting();
  // Milliseconds since the last bytes of the request arrived (or since the
  // accept, when none did).
  int64_t SilentMs() const;
  // Reads the peer's address and port; true when it is exactly 127.0.0.1.
  bool IsLocalClient();
  // Whether the peer's socket belongs to the user who runs the server (the
  // check that follows IsLocalClient; false when the owner is not known).
  // *uid receives the owner when it is known.
  bool IsServerUser(uid_t* uid, bool* known);

  // --- Responses -----------------------------------------------------------
  // Bodies up to this size go out together with their header block, in one
  // write.
  static constexpr int64_t kOneWriteMax = int64_t{64} * 1024;

  // Sends the error page of `code`. A status line and headers precede it when
  // the request named HTTP/1.x or `atAcceptance` is set (no request was read).
  void SendStatusPage(int code, const std::string& argument = std::string(),
                      bool atAcceptance = false);
  // The Responder side, for the handlers: the status page, a file (the 404
  // page of `uri` when it cannot be opened), a generated page; the header
  // blocks only for HTTP/1.x requests.
  void StatusPage(int code, const std::string& argument) override {
    SendStatusPage(code, argument);
  }
  void StatusText(int code, const std::string& page) override { SendStatusText(code, page); }
  bool File(const std::string& path, const std::string& uri, int status, bool sandboxed) override;
  bool FileIfPresent(const std::string& path, const std::string& uri, int status,
                     bool* sent) override;
  bool OpenFile(int f, const struct stat& st, const std::string& path, int status,
                bool sandboxed) override;
  bool Page(const std::string& page, int status, const std::string& type) override;
  bool Part(const std::string& bytes, const std::string& type, const std::string& name) override;
  // The page runs on a worker of the server's page pool (with one page
  // thread, at once); the answer goes out when it comes back.
  void RunPage(std::function<void()> work, std::function<void(Responder&)> answer) override;
  // Whether a page of this connection is still running on a worker.
  bool PagePending() const { return pagePending_; }
  // SendStatusPage with the page's text given.
  void SendStatusText(int code, const std::string& page, bool atAcceptance = false);

  // --- For the server ----------------------------------------------------------
  // Closes the socket (unsent bytes are lost). Input that may be waiting is
  // read and dropped first, so that the close is a normal end and not a
  // reset that could destroy the answer before the peer read it.
  void Close();
  bool HasUnsentBytes() const { return queue_.size() > queueHead_ || fileFd_ >= 0; }
  // Ends the connection gently once its answer went out: the end of the
  // stream goes to the peer, and what it still sends is read and dropped
  // until it ends too (or `ms` pass); then the socket closes and
  // lingered() is emitted. A connection answered before its request was
  // read (a refusal, too large a request) ends so: closed at once, its
  // peer's late bytes would make the system reset the connection, and the
  // peer could lose the answer.
  void Linger(int ms);
  // Whether the request was answered before all of it was read (it was too
  // large) and the peer may still be sending.
  bool AnsweredUnread() const;
  bool connected() const { return fd_ >= 0; }
  // The whole answer went out (the server may remove the connection).
  bool finished() const { return completed_; }
  time_t acceptTime() const { return access_.acceptTime; }
  // The peer's address, once IsLocalClient has read it.
  const std::string& peerAddress() const { return peerAddress_; }
  // The access-log line of a refused connection names its peer's address.
  void NameRefusedPeer() { access_.host = peerAddress_; }
  // The deadline for the whole request passed: give the connection up.
  void OnRequestDeadline();

 Q_SIGNALS:
  // The send queue became empty (used for clients that linger to finish
  // sending before they are destroyed).
  void drained(CClient* client);
  // The lingering end is over and the socket closed.
  void lingered(CClient* client);

 private:
  void OnSocketEvent(uint32_t events) override;
  void OnReceive();
  void OnWritable();
  bool ReadRequest();
  // Routes the request that arrived and runs its handler.
  void DispatchRequest();
  // Shows a header block line by line when debug output is on.
  void ShowHeaders(const std::string& block);
  // File's work; false, with nothing sent, when `path` names no regular
  // file. *sent: the answer went out (or is on its way).
  bool SendFileAt(const std::string& path, const std::string& uri, int status, bool sandboxed,
                  bool* sent);
  // OpenFile's work: a small file read whole is copied to *body, and
  // *whole set (when given).
  bool SendOpenFile(int f, const struct stat& st, const std::string& path, int status,
                    bool sandboxed, std::string* body, bool* whole);
  // `last`: the bytes end the answer (its access-log line goes first; they
  // wait in the socket for the close that follows);
  // `more`: what follows comes from elsewhere at once (a file's body after
  // its header block), so the bytes wait in the socket for it.
  bool SendRaw(const char* bytes, size_t length, bool last = false, bool more = false);
  void LingerRead();
  // Queues bytes; writes at once what the socket takes. False when the
  // connection is known to be broken. `last` and `more` as for SendRaw.
  bool Enqueue(const char* bytes, size_t length, bool last = false, bool more = false);
  void PumpFile();
  void PumpFileByRead();
  void WriteFailed(int err);
  void AnswerQueued();
  void TryComplete();
  // bytesToCome: file bytes the line counts that are still to be sent.
  void LogAnswer(int64_t bytesToCome = 0);
  void DiscardInput();
  void StopFile();
  void WaitWritable();
  // Tells the readiness set which notifications the client wants.
  void SetWatch(bool reading, bool writing);
  bool NothingMoreToRead() const;

  HttpServer* server_;
  ServerOwner* owner_;
  AccessRecord access_;
  RequestReader reader_;  // receive buffer and request lines
  std::string peerAddress_;
  uint32_t peerPort_ = 0;
  // The method of a request whose first line was read (0 before): a GET
  // that came alone leaves nothing to drain at the close.
  int methodNumber_ = 0;
  int fd_ = -1;
  sockaddr_storage peer_{};  // the peer's address, from the accept
  socklen_t peerSize_ = 0;
  sockaddr_in local_{};  // the connection's own address
  SocketPoll::Watch watch_;
  bool reading_ = false;  // receive notifications wanted
  bool writing_ = false;  // write notifications wanted
  std::string queue_;     // bytes not yet taken by the socket, from queueHead_
  size_t queueHead_ = 0;
  bool broken_ = false;   // a write failed: nothing more is sent
  int fileFd_ = -1;       // the file whose body is being sent
  int64_t fileLeft_ = 0;  // its bytes still to send
  // Where they begin: the descriptor's own position is not used, as a
  // descriptor kept open by the server's BoxOpener may serve several
  // connections at once.
  off_t fileOffset_ = 0;
  bool requestDone_ = false;
  bool pagePending_ = false;  // its page runs on a worker (RunPage)
  bool answerQueued_ = false;
  bool completed_ = false;
  bool logged_ = false;         // the answer's access-log line is written
  bool lastQueued_ = false;     // the end of the answer is in the send queue
  bool peerEnded_ = false;      // the end of the peer's stream was read
  bool lastReadShort_ = false;  // the last read took less than it asked for
  bool lingering_ = false;
  int64_t lastInputMs_ = 0;
  int64_t received_ = 0;  // request bytes read
};

#endif  // RORARO_HTTP_CLIENT_H
