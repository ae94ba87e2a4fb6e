// One accepted connection: it reads one request, answers it and is then
// removed by the server from the event loop. All of it runs on the main
// thread; only a template page's run goes to a worker (PagePool), and its
// answer comes back to the main thread.
//
// Writes never block: what the socket does not take at once waits in the
// client's send queue and goes out as the socket becomes writable. A request
// counts as answered (finished, access-log line, kill-socket) only once its
// whole answer was handed to the system.
#ifndef RORARO_HTTP_CLIENT_H
#define RORARO_HTTP_CLIENT_H

#include <sys/socket.h>

#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

#include "request.h"
#include "server.h"
#include "socket_poll.h"

struct GlobalData;
class PageRun;

class CClient : public QObject, public SocketPoll::Handler {
  Q_OBJECT

 public:
  explicit CClient(HttpServer* server);
  ~CClient() override;

  // Accepts the pending connection of `listenFd`; false (errno set) on failure.
  bool Accept(int listenFd);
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
  static constexpr int64_t kOneWriteMax = 64 * 1024;

  // Sends the error page of `code`. A status line and headers precede it when
  // the request named HTTP/1.x or `atAcceptance` is set (no request was read).
  void SendStatusPage(int code, const std::string& argument = std::string(),
                      bool atAcceptance = false);
  // The same with the page's text given.
  void SendStatusText(int code, const std::string& page, bool atAcceptance = false);
  // Sends a file with the status line of `status` (the 404 page of a
  // missing file instead when it cannot be opened).
  bool SendFile(const std::string& path, const std::string& uri, bool noHeaders, int status = 200,
                bool sandboxed = false);
  // Sends the open regular file `f` (taken over: closed when sent) as
  // SendFile does; `path` names it for the headers and the debug output.
  // A small file read whole is copied to *body, and *whole set (when given).
  bool SendOpenFile(int f, const struct stat& st, const std::string& path, bool noHeaders,
                    int status, bool sandboxed, std::string* body = nullptr, bool* whole = nullptr);
  // Sends a generated page with its header block (for HTTP/1.x requests),
  // of the media type `type` in the pages' charset.
  bool SendPage(const std::string& page, int status = 200,
                const std::string& type = std::string("text/html"));
  // `last`: the bytes end the answer (its access-log line goes first).
  bool SendRaw(const char* bytes, size_t length, bool last = false);

  // --- Template pages ------------------------------------------------------
  // Makes the page's record and hands the page to the server's page pool;
  // the answer goes out when the page comes back (AnswerPage).
  void TemplateRequest(const std::string& path, const std::string& uri, const std::string& query);
  // On the event loop, the page run of TemplateRequest is over: sends it.
  void AnswerPage(PageRun* page, const std::string& templatePath, int64_t limit);
  // Whether a page of this connection is still running on a worker.
  bool PagePending() const { return pagePending_; }
  // The answer to a missing page, file or original, with status 404: the
  // Bogus page when it exists, else the 404 status page. A Bogus page that
  // is a template (".hts") runs with the request's query symbols and
  // MissingKind ("page", "file" or "original"), MissingPath (the path asked
  // for, or the file an original is no longer at) and MissingPage (the
  // request's path without its "/", only when it is letters, digits and
  // "-_./"); a file is taken from the language folder that the query's
  // lang= names, else from the Language setting's.
  void SendMissingPage(const std::string& uri, const std::string& query = std::string(),
                       const char* kind = "page", const std::string& missingPath = std::string());
  // Whether the template folder of the Language setting holds the template
  // of a request path ("/opensearch.xml.hts").
  bool HasPageTemplate(const std::string& requestPath);
  // Runs the template Bogus page; false when it does not exist.
  bool SendMissingTemplate(const std::string& uri, const std::string& query, const char* kind,
                           const std::string& missingPath);
  // /original?key=KEY: the file of a document of an open collection, as it
  // is now; any other key is a missing page.
  void OriginalRequest(const std::string& query);
  // The /original answer of a document inside a file (original_part.cpp):
  // true when `key` names one and the answer (its bytes, or a missing page
  // when they cannot be taken out) was sent.
  bool SendDocumentPart(const std::string& key);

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

  HttpServer* server;
  ServerOwner* owner;
  int finished = 0;
  std::string peerAddress;
  uint32_t peerPort = 0;
  AccessRecord access;
  RequestReader reader;  // receive buffer and request lines
  std::string method, uri, path, query;
  int templateFlag = 0;
  int methodNumber = 0;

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
  bool ParseRequest();
  void DispatchRequest();
  std::string FileHeaders(int64_t size, time_t modified, const std::string& path, int status,
                          bool sandboxed);
  void AddHeader(std::string* block, const std::string& line);
  // Queues bytes; writes at once what the socket takes. False when the
  // connection is known to be broken. `last`: the bytes end the answer.
  bool Enqueue(const char* bytes, size_t length, bool last = false);
  // While set, what Enqueue sends waits for more (a file's header block
  // for its body, which sendfile sends next).
  bool headerOfFile_ = false;
  void PumpFile();
  void PumpFileByRead();
  void WriteFailed(int err);
  void AnswerQueued();
  void TryComplete();
  // bytesToCome: file bytes the line counts that are still to be sent.
  void LogAnswer(int64_t bytesToCome = 0);
  void DiscardInput();
  void LingerRead();
  void StopFile();
  void WaitWritable();
  // Tells the readiness set which notifications the client wants.
  void SetWatch(bool reading, bool writing);
  bool NothingMoreToRead() const;

 public:
  // The deadline for the whole request passed: give the connection up.
  void OnRequestDeadline();

 private:
  int fd_ = -1;
  sockaddr_storage peer_{};  // the peer's address, from the accept
  socklen_t peerSize_ = 0;
  SocketPoll::Watch watch_;
  bool reading_ = false;  // receive notifications wanted
  bool writing_ = false;  // write notifications wanted
  std::string queue_;     // bytes not yet taken by the socket, from queueHead_
  size_t queueHead_ = 0;
  bool broken_ = false;   // a write failed: nothing more is sent
  int fileFd_ = -1;       // the file whose body is being sent
  int64_t fileLeft_ = 0;  // its bytes still to send
  bool requestDone_ = false;
  bool pagePending_ = false;  // its page runs on a worker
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
