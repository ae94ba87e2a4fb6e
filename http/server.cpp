// The server: the listener and the registry of connections, and the
// printf-style status output of the owner interface.
#include "server.h"

#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "box_open.h"
#include "client.h"
#include "file_cache.h"
#include "interp.h"
#include "listen.h"
#include "page_pool.h"
#include "socket_poll.h"

namespace {

// How long the listener rests when the process has run out of descriptors.
constexpr int kAcceptPauseMs = 100;

// How long a connection answered before its request was read waits for
// its peer to end after the answer.
constexpr int kLingerMs = 2000;

// How long a large file stays open without a request for it.
constexpr time_t kKeptIdleSeconds = 10;

}  // namespace

void ServerOwner::StatusPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = ZelFormatV(format, args);
  va_end(args);
  StatusMessage(text);
}

void ServerOwner::DebugPrintf(const char* format, ...) {
  // Leaving here spares the formatting work when debug output is off.
  if (!DebugEnabled()) return;
  va_list args;
  va_start(args, format);
  std::string text = ZelFormatV(format, args);
  va_end(args);
  DebugMessage(text);
}

HttpServer::HttpServer(ServerOwner* owner)
    : owner_(owner),
      poll_(std::make_unique<SocketPoll>()),
      fileCache_(std::make_unique<FileCache>(size_t(CClient::kOneWriteMax))),
      boxOpener_(std::make_unique<BoxOpener>()) {
  poll_->SetPassEnd([this] {
    if (posted_) HandlePosted();
  });
  deadlineTimer_.setInterval(1000);
  QObject::connect(&deadlineTimer_, &QTimer::timeout, this, [this] { CheckDeadlines(); });
}

// The body runs before the members are destroyed, so poll_ still exists while the connections
// close.
HttpServer::~HttpServer() { CloseAll(); }

bool HttpServer::Listen(int port, int backlog, int* boundPort, int* err) {
  if (!poll_->ok()) {
    *err = poll_->error();
    return false;
  }
  listener_ = std::make_unique<CListen>(this, poll_.get());
  if (!listener_->Create(port, boundPort, err) || !listener_->Listen(backlog, err)) {
    // A listener that failed halfway is discarded, which makes AcceptClient return false at its
    // first test.
    listener_.reset();
    return false;
  }
  return true;
}

PagePool* HttpServer::pages() {
  if (!pages_) pages_ = std::make_unique<PagePool>(pagesStopped_ ? 1 : owner_->PageThreads());
  return pages_.get();
}

void HttpServer::StopPages() {
  pagesStopped_ = true;
  pages_.reset();
}

void HttpServer::CloseAll() {
  StopPages();
  while (!clients_.empty()) RemoveClient(clients_.front().get());
  refused_.clear();
  listener_.reset();
}

void HttpServer::DebugConnectionRequest() {
  if (!owner_->DebugEnabled()) return;
  char when[64];
  time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%m/%d/%y %H:%M:%S", &local);
  owner_->DebugMessage(when);
  owner_->DebugMessage(" - Connection request:");
}

bool HttpServer::AcceptClient() {
  if (!listener_) return false;
  std::unique_ptr<CClient> client(new (std::nothrow) CClient(this));
  if (!client) {
    DebugConnectionRequest();
    owner_->StatusMessage("Unable to create client socket! <<\n");
    return false;
  }
  if (!client->Accept(listener_->fd(), listener_->address())) {
    const int err = errno;
    // Nothing pending after all (the listener asks once more after each
    // connection it took, or one was reset by its peer before it could be
    // accepted): nothing to say.
    if (err == EAGAIN || err == EWOULDBLOCK) return false;
    DebugConnectionRequest();
    owner_->StatusMessage("Unable to accept client connecton! <<\n");
    if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM)
      listener_->PauseAccepting(kAcceptPauseMs);
    return false;
  }
  DebugConnectionRequest();
  if (!client->IsLocalClient()) {
    client->SendStatusPage(401, std::string(), true);
    DisposeRefused(std::move(client));
    owner_->StatusMessage("Connection rejected - No local connection\n");
    return true;
  }
  // Every account of the machine can reach the loopback address: only the
  // user who runs the server is served, decided here before any byte of
  // the request is read.
  uid_t uid = 0;
  bool known = false;
  if (!client->IsServerUser(&uid, &known)) {
    // (A refused connection's line names its peer's address.)
    client->NameRefusedPeer();
    client->SendStatusPage(401, std::string(), true);
    DisposeRefused(std::move(client));
    if (known)
      owner_->StatusPrintf("Connection rejected - Another user's connection (uid %lu)\n",
                           static_cast<unsigned long>(uid));
    else
      owner_->StatusMessage("Connection rejected - Owner of the connection unknown\n");
    return true;
  }
  const size_t limit = size_t(owner_->MaxClients());
  // (False from MakeRoom: a page shut the server down meanwhile.)
  if (clients_.size() >= limit && limit > 0 && !MakeRoom()) return false;
  if (clients_.size() >= limit) {
    client->SendStatusPage(503, std::string(), true);
    DisposeRefused(std::move(client));
    owner_->StatusMessage("Connection rejected - MaxConnects\n");
    return true;
  }
  owner_->DebugMessage("Connection accepted!!!\n");
  clients_.push_back(std::move(client));
  // (A nested event loop of the page run may remove the connection.)
  QPointer<CClient> added(clients_.back().get());
  added->StartReading();
  // A request answered at once needs no deadline check.
  if (added && !added->RequestArrived() && !deadlineTimer_.isActive() &&
      owner_->RequestTimeout() > 0)
    deadlineTimer_.start();
  return true;
}

// Requests that arrived in full while their connections waited for the
// event loop are read and answered first: a connection that has sent its
// request is never dropped to make room.
bool HttpServer::MakeRoom() {
  QPointer<HttpServer> self(this);
  std::vector<QPointer<CClient>> waiting;
  for (const auto& c : clients_)
    if (!c->RequestArrived()) waiting.emplace_back(c.get());
  for (const QPointer<CClient>& c : waiting) {
    if (c) c->ReadWaiting();
    if (!self) return false;
  }
  // The answered ones leave now rather than at the end of the pass.
  if (posted_) HandlePosted();
  if (clients_.size() < size_t(owner_->MaxClients())) return true;
  // Then the one silent longest gives way, once it has been silent for the
  // grace time.
  CClient* quietest = nullptr;
  for (const auto& c : clients_)
    if (!c->RequestArrived() && (!quietest || c->SilentMs() > quietest->SilentMs()))
      quietest = c.get();
  const int64_t graceMs = int64_t(std::max(owner_->GraceTime(), 0)) * 1000;
  if (!quietest || quietest->SilentMs() < graceMs) return true;
  owner_->StatusPrintf("Connection dropped to make room - silent for %lld s\n",
                       static_cast<long long>(quietest->SilentMs() / 1000));
  RemoveClient(quietest);
  return true;
}

void HttpServer::DisposeRefused(std::unique_ptr<CClient> client) {
  CClient* c = client.get();
  QObject::connect(c, &CClient::lingered, this, [this](CClient* gone) {
    for (auto it = refused_.begin(); it != refused_.end(); ++it)
      if (it->get() == gone) {
        // Destroyed from the event loop, not inside its own notification.
        it->release()->deleteLater();
        refused_.erase(it);
        return;
      }
  });
  refused_.push_back(std::move(client));
  if (c->HasUnsentBytes())
    QObject::connect(c, &CClient::drained, this, [](CClient* sent) { sent->Linger(kLingerMs); });
  else
    c->Linger(kLingerMs);
}

void HttpServer::RemoveClient(CClient* client) {
  for (auto it = clients_.begin(); it != clients_.end(); ++it) {
    if (it->get() != client) continue;
    std::unique_ptr<CClient> gone = std::move(*it);
    clients_.erase(it);
    if (gone->AnsweredUnread() && gone->connected() && !gone->HasUnsentBytes()) {
      owner_->DebugMessage("Connection closed.\n");
      DisposeRefused(std::move(gone));
      return;
    }
    gone->Close();
    gone.reset();
    owner_->DebugMessage("Connection closed.\n");
    return;
  }
  owner_->DebugMessage("Might have a sync problem.\n");
  owner_->DebugMessage("Couldn't find delete-pending socket in client list.\n");
}

void HttpServer::SweepClients() {
  boxOpener_->Trim(kKeptIdleSeconds);
  const time_t threshold = std::time(nullptr) - owner_->Timeout();
  owner_->DebugMessage("--- Checking for idle connections ---\n");
  for (auto it = clients_.begin(); it != clients_.end();) {
    CClient* client = (it++)->get();
    if (client->finished()) {
      RemoveClient(client);
    } else if (client->acceptTime() < threshold) {
      owner_->DebugPrintf("Idle timeout on client: %s\n", client->peerAddress().c_str());
      RemoveClient(client);
    }
  }
  for (auto it = refused_.begin(); it != refused_.end();) {
    if ((*it)->acceptTime() < threshold)
      it = refused_.erase(it);
    else
      ++it;
  }
}

void HttpServer::Post() {
  // Several posts before the next HandlePosted share one call.
  if (posted_) return;
  posted_ = true;
  // Inside a pass the pass end handles them.
  if (poll_->inPass()) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // A pass end may have handled the messages before this queued call runs; posted_ is then
        // false and nothing is left to do.
        if (posted_) HandlePosted();
      },
      Qt::QueuedConnection);
}

void HttpServer::PostRequestArrived() {
  arrivedPending_ = true;
  Post();
}

void HttpServer::PostKillSocket(CClient* client) {
  // Both lists grow together and share an index: the QPointer tells whether the client still
  // exists, the raw pointer is what is handed on.
  killPending_.emplace_back(client);
  killPendingRaw_.push_back(client);
  Post();
}

void HttpServer::HandlePosted() {
  // Cleared before the work, so a message posted by one of the calls below schedules a new round.
  posted_ = false;
  if (arrivedPending_) {
    arrivedPending_ = false;
    owner_->RequestArrived();
  }
  std::vector<QPointer<CClient>> alive;
  std::vector<CClient*> raw;
  // Swapping gives this round its own lists, which later posts cannot change while the loop runs.
  alive.swap(killPending_);
  raw.swap(killPendingRaw_);
  // isNull is asked just before each call. If a client was posted twice, the first call removes it
  // and the second sees it as gone.
  for (size_t i = 0; i < raw.size(); ++i) OnMsgKillSocket(raw[i], !alive[i].isNull());
}

void HttpServer::CheckDeadlines() {
  const int seconds = owner_->RequestTimeout();
  const time_t now = std::time(nullptr);
  bool waiting = false;
  std::vector<CClient*> late;
  for (const auto& client : clients_) {
    if (client->RequestArrived()) continue;
    if (seconds > 0 && now - client->acceptTime() >= seconds)
      late.push_back(client.get());
    else
      waiting = true;
  }
  for (CClient* client : late) client->OnRequestDeadline();
  if (!waiting) deadlineTimer_.stop();
}

void HttpServer::OnMsgKillSocket(CClient* client, bool stillAlive) {
  owner_->DebugMessage("   MainFrame::OnMsgKillSocket() ->");
  // A client that is gone is not dereferenced; only the messages are written.
  if (stillAlive) {
    RemoveClient(client);
  } else {
    // Already removed (by a sweep or the shutdown) and destroyed.
    owner_->DebugMessage("Might have a sync problem.\n");
    owner_->DebugMessage("Couldn't find delete-pending socket in client list.\n");
  }
  // Reported in both cases, with whether connections remain.
  owner_->ClientsChanged(!clients_.empty());
}
