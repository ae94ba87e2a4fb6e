// The HTTP layer as its owner sees it: what the layer needs from the owner
// (ServerOwner), and the server itself (HttpServer: the listening socket and
// the registry of connections).
//
// Layers: the HTTP layer builds on the interpreter and the string table and
// knows nothing of the application that owns it; the application implements
// ServerOwner. Everything here runs on the main thread's event loop, except
// where a comment says otherwise.
#ifndef RORARO_HTTP_SERVER_H
#define RORARO_HTTP_SERVER_H

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <vector>

struct GlobalData;
class BoxOpener;
class CClient;
class CListen;
class FileCache;
class PagePool;
class SocketPoll;
// (Defined in the HTTP layer's own headers; the server owns them.)

// The data of one access-log line, kept by each connection.
struct AccessRecord {
  std::string host;  // "Local loopback", or the refused peer's address
  std::string ident = "-";
  std::string user = "-";
  time_t acceptTime = 0;    // when the connection was accepted
  std::string requestLine;  // the first request line, empty when none came
  int32_t status = 200;     // set by an error page
  int64_t bytes = 0;        // bytes of file body sent
};

// What the HTTP layer asks of its owner. Settings are read at each use, so
// that a changed setting applies to the next request.
class ServerOwner {
 public:
  virtual ~ServerOwner() = default;

  virtual std::string HtmlBox() const = 0;      // folder of static files, absolute
  virtual std::string Language() const = 0;     // subfolder of both folders
  virtual std::string DefaultPage() const = 0;  // the page of an empty path
  virtual std::string BogusPage() const = 0;    // the page of a missing template
  virtual int ListenPort() const = 0;
  virtual int MaxClients() const = 0;       // at least 0: the owner's settings bound it
  virtual int Timeout() const = 0;          // seconds a connection may stay
  virtual int RequestTimeout() const = 0;   // seconds for a whole request to arrive
  // Seconds a connection still waiting for its request must have sent
  // nothing before it gives way to a newcomer at MaxClients.
  virtual int GraceTime() const = 0;
  virtual int64_t MaxPageSize() const = 0;  // bytes one page may produce
  // The charset of generated pages and text files (an IANA name).
  virtual std::string PageCharset() const = 0;
  virtual bool LoggingEnabled() const = 0;
  // The worker threads template pages run on (0: one per core; 1: none,
  // pages run on the event loop). Read once, when the first page runs.
  virtual int PageThreads() const { return 1; }
  virtual void ScreenSize(int* x, int* y) const = 0;
  // The record every page record is made from.
  virtual GlobalData* PageProto() const = 0;
  // The opaque context every page record carries for the host functions
  // (GlobalData::hostContext); the owner's own, never looked into here.
  virtual void* PageContext() = 0;

  // Status output (complete lines end with "\n"); DebugEnabled tells whether
  // debug text would be shown at all, so that it need not be formatted.
  virtual void StatusMessage(const std::string& text) = 0;
  virtual void DebugMessage(const std::string& text) = 0;
  virtual bool DebugEnabled() const = 0;

  // One answered request (the access log).
  virtual void WriteAccessRecord(const AccessRecord& record) = 0;
  // A complete request has arrived (the activity shown on the tray icon);
  // called from the event loop, after the notification that read it.
  virtual void RequestArrived() = 0;
  // A connection was removed; anyLeft tells whether others remain.
  virtual void ClientsChanged(bool anyLeft) = 0;
  // The original file of the document `key` of an open collection, opened
  // for reading (the caller closes it) while it is the file that was
  // indexed, for /original?key=KEY; -1 otherwise, with *changed set when a
  // file is at that path but it is not the one indexed.
  virtual int OpenOriginalDocument(const std::string& key, bool* changed) = 0;
  // A document of an open collection that is no file of its own (an
  // archive member, a mailbox message, a mail's attachment, a compressed
  // file's content): fills *part with its decoded bytes and returns true.
  // False for a plain file, which /original sends as it is; *failed tells
  // a document that can no longer be taken out of its file.
  struct DocumentPart {
    std::string file;   // the file that holds it
    std::string bytes;  // its own bytes
    std::string name;   // the file name it goes by
    std::string mime;   // its type when known, else ""
  };
  virtual bool DocumentPartOf(const std::string& key, DocumentPart* part, bool* failed) {
    (void)key;
    (void)part;
    *failed = false;
    return false;
  }

  // A fixed debug text: nothing is made of it when debug output is off.
  void DebugMessage(const char* text) {
    if (DebugEnabled()) DebugMessage(std::string(text));
  }
  // printf-style forms of the status output.
  void StatusPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void DebugPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// The listener and the connections. A connection is made on accept, reads
// one request, answers it and is destroyed from the event loop once it has
// answered (or by a sweep, or when the server goes down).
class HttpServer : public QObject {
  Q_OBJECT

 public:
  explicit HttpServer(ServerOwner* owner);
  ~HttpServer() override;  // every connection is closed

  // Binds a stream socket to 127.0.0.1:port, reads the bound port back and
  // listens with `backlog`. False with the errno value in *err on failure.
  bool Listen(int port, int backlog, int* boundPort, int* err);

  // The accept notification: makes a connection for the pending peer, or
  // refuses it (401 for a peer that is not 127.0.0.1, or whose socket
  // belongs to another user of the machine than the server's). At
  // MaxClients, what the waiting connections have sent is read first (a
  // complete request is answered, and its connection leaves); then the one
  // that has been silent longest gives way, when it has sent nothing for
  // GraceTime (silent peers cannot lock the user out, and no request that
  // arrived is dropped unanswered); otherwise the new one gets the 503 page.
  // False when no connection was taken (none pending, or the accept failed).
  bool AcceptClient();
  // Removes one connection from the registry and destroys it.
  void RemoveClient(CClient* client);
  // Removes finished connections and those older than Timeout.
  void SweepClients();
  // Waits for the pages that run on workers and drops those that wait;
  // their connections get no answer. Pages run on the event loop from then
  // on.
  void StopPages();
  // Closes and destroys every connection; accepts nothing more.
  void CloseAll();
  size_t clientCount() const { return clients_.size(); }

  // For the connections: message 1024, a complete request has arrived, and
  // message 1025, the connection has answered (or is to be dropped). The
  // messages posted while the sockets' events are handled are handled
  // together right after that pass, with no wake-up of the event loop; one
  // posted elsewhere (a timer) is handled in the loop's next pass.
  void PostRequestArrived();
  void PostKillSocket(CClient* client);
  ServerOwner* owner() const { return owner_; }
  // The readiness set of the connections (the listener has its own
  // notifier).
  SocketPoll* poll() const { return poll_.get(); }
  // The copies of small files that the connections send.
  FileCache* fileCache() const { return fileCache_.get(); }
  // Opens the files they send, inside the HTML folder where asked.
  BoxOpener* boxOpener() const { return boxOpener_.get(); }
  // The worker threads of template pages, made when first asked for.
  PagePool* pages();

 private:
  // The debug line that opens the report of a connection request.
  void DebugConnectionRequest();
  void OnMsgKillSocket(CClient* client, bool stillAlive);
  void Post();
  void HandlePosted();
  // Once a second while requests are still arriving: gives up those past
  // their deadline.
  void CheckDeadlines();
  // At MaxClients: reads the waiting connections, lets the answered ones go
  // and drops one silent for GraceTime. False when the server went down
  // meanwhile.
  bool MakeRoom();
  // Destroys a client answered before its request was read once its page
  // went out and its peer ended (CClient::Linger).
  void DisposeRefused(std::unique_ptr<CClient> client);

  ServerOwner* owner_;
  std::unique_ptr<SocketPoll> poll_;  // outlives the listener and the connections
  std::unique_ptr<FileCache> fileCache_;
  std::unique_ptr<BoxOpener> boxOpener_;
  std::unique_ptr<PagePool> pages_;
  bool pagesStopped_ = false;  // StopPages ran: pages run on the event loop
  std::unique_ptr<CListen> listener_;
  std::list<std::unique_ptr<CClient>> clients_;
  std::list<std::unique_ptr<CClient>> refused_;  // answered unread, ending (CClient::Linger)
  std::vector<QPointer<CClient>> killPending_;   // posted kill-socket messages, in order
  std::vector<CClient*> killPendingRaw_;
  bool arrivedPending_ = false;  // a request-arrived message is posted
  bool posted_ = false;          // messages wait for HandlePosted
  QTimer deadlineTimer_;
};

#endif  // RORARO_HTTP_SERVER_H
