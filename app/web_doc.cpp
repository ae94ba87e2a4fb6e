// The document: server start and shutdown, the connection registry.
#include "web_doc.h"

#include <QPointer>
#include <cerrno>
#include <ctime>
#include <future>

#include "client.h"
#include "listen.h"
#include "socket_error.h"
#include "string_table.h"
#include "web_app.h"

namespace {

CWebDoc* gDocument = nullptr;
EngineHooks gHooks;

// Socket errors of the listener in the numbering of its messages.
constexpr long kAddressInUse = 10048;

// How long the listener rests when the process has run out of descriptors.
constexpr int kAcceptPauseMs = 100;

}  // namespace

void SetEngineHooks(const EngineHooks& hooks) { gHooks = hooks; }

CWebDoc::CWebDoc(CWebApp* app) : app_(app) {
  gDocument = this;
  QObject::connect(&sweepTimer_, &QTimer::timeout, this, [this] { OnTimer(); });
}

CWebDoc::~CWebDoc() {
  OnCloseDocument();
  if (gDocument == this) gDocument = nullptr;
}

CWebDoc* CWebDoc::Instance() { return gDocument; }

void CWebDoc::SetTitle(const std::string& /*ignored*/) {
  title_ = "Listening on port: " + std::to_string(app_->listenPort);
  if (app_->headless) {
    std::fprintf(stdout, "%s\n", title_.c_str());
    std::fflush(stdout);
  }
  Q_EMIT titleChanged(QString::fromStdString(title_));
}

bool CWebDoc::OnNewDocument() {
  OpenAccessLog();
  // The listener comes up only once the engine thread owns engineLock, so
  // that no page can take the lock before the engine start does.
  std::promise<void> owned;
  std::future<void> ownedYet = owned.get_future();
  engineThread_ = std::thread([this, &owned] {
    std::lock_guard<std::recursive_mutex> lock(engineLock);
    owned.set_value();
    if (gHooks.start)
      gHooks.start(this);
    else
      RunHiddenTemplate();
  });
  ownedYet.wait();

  listener_ = new (std::nothrow) CListen(this);
  if (!listener_) {
    app_->ShowMessage(res::Bytes(res::kListenerAllocFailed));
    return false;
  }
  int err = 0;
  int bound = 0;
  if (!listener_->Create(app_->portNumber, &bound, &err)) {
    long code = SocketErrorCode(err);
    if (code == kAddressInUse) {
      app_->ShowMessage(res::Bytes(res::kPortInUse));
    } else {
      std::string text = res::Bytes(res::kListenerCreateFailed);
      size_t at = text.find("%s");
      if (at != std::string::npos) text.replace(at, 2, SocketErrorText(code));
      app_->ShowMessage(text);
    }
    return false;
  }
  app_->listenPort = bound;
  if (!listener_->Listen(5, &err)) {
    std::string text = res::Bytes(res::kListenerCreateFailed);
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, SocketErrorText(SocketErrorCode(err)));
    app_->ShowMessage(text);
    return false;
  }
  app_->listening = 1;
  SetTitle(std::string());
  timerPeriod_ = app_->sanity;
  sweepTimer_.start(timerPeriod_ > 0 ? timerPeriod_ * 1000 : 1000);
  if (!app_->quiet)
    QTimer::singleShot(1000, this, [this] { app_->OpenBrowser(app_->htmlDefault); });
  return true;
}

void CWebDoc::RunHiddenTemplate() {
  CClient discard(this, app_->pageProto);
  discard.RunTemplateDiscard(app_->htmlHidden);
}

void CWebDoc::OnCloseDocument() {
  if (closing_) return;
  closing_ = true;
  sweepTimer_.stop();
  // The engine start must have ended before its state is taken down.
  if (engineThread_.joinable()) engineThread_.join();
  if (gHooks.closeCollections) gHooks.closeCollections(this);
  while (!clientList_.empty()) RemoveClient(clientList_.front());
  for (CClient* c : refused_) delete c;
  refused_.clear();
  delete listener_;
  listener_ = nullptr;
  if (app_->loggingEnable) CloseAccessLog();
  if (gHooks.unload) gHooks.unload(this);
  CloseAccessLog();
  Q_EMIT closed();
}

void CWebDoc::AcceptClient() {
  if (!listener_) return;
  char when[64];
  time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%m/%d/%y %H:%M:%S", &local);
  DebugMessage(when);
  DebugMessage(" - Connection request:");

  CClient* client = new (std::nothrow) CClient(this, app_->pageProto);
  if (!client) {
    StatusMessage("Unable to create client socket! <<\n");
    return;
  }
  if (!client->Accept(listener_->fd())) {
    const int err = errno;
    StatusMessage("Unable to accept client connecton! <<\n");
    delete client;
    if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM)
      listener_->PauseAccepting(kAcceptPauseMs);
    return;
  }
  if (!client->IsLocalClient()) {
    client->SendStatusPage(401, std::string(), true);
    DisposeRefused(client);
    StatusMessage("Connection rejected - No local connection\n");
    return;
  }
  if (clientList_.size() >= size_t(app_->maxClients < 0 ? 0 : app_->maxClients)) {
    client->SendStatusPage(503, std::string(), true);
    DisposeRefused(client);
    StatusMessage("Connection rejected - MaxConnects\n");
    return;
  }
  DebugMessage("Connection accepted!!!\n");
  clientList_.push_back(client);
  client->StartReading();
}

void CWebDoc::DisposeRefused(CClient* client) {
  if (!client->HasUnsentBytes()) {
    delete client;
    return;
  }
  refused_.push_back(client);
  QObject::connect(client, &CClient::drained, this, [this](CClient* c) {
    for (auto it = refused_.begin(); it != refused_.end(); ++it)
      if (*it == c) {
        refused_.erase(it);
        c->Close();
        c->deleteLater();
        return;
      }
  });
}

void CWebDoc::RemoveClient(CClient* client) {
  for (auto it = clientList_.begin(); it != clientList_.end(); ++it) {
    if (*it != client) continue;
    clientList_.erase(it);
    client->Close();
    delete client;
    DebugMessage("Connection closed.\n");
    return;
  }
  DebugMessage("Might have a sync problem.\n");
  DebugMessage("Couldn't find delete-pending socket in client list.\n");
}

void CWebDoc::SweepClients() {
  const time_t threshold = std::time(nullptr) - app_->timeout;
  DebugMessage("--- Checking for idle connections ---\n");
  for (auto it = clientList_.begin(); it != clientList_.end();) {
    CClient* client = *it++;
    if (client->finished) {
      RemoveClient(client);
    } else if (client->access.acceptTime < threshold) {
      DebugPrintf("Idle timeout on client: %s\n", client->peerAddress.c_str());
      RemoveClient(client);
    }
  }
  for (auto it = refused_.begin(); it != refused_.end();) {
    CClient* client = *it;
    if (client->access.acceptTime < threshold) {
      it = refused_.erase(it);
      delete client;
    } else {
      ++it;
    }
  }
  std::lock_guard<std::mutex> lock(logMutex_);
  if (app_->loggingEnable && accessLog_) std::fflush(accessLog_);
}

void CWebDoc::PostRequestArrived(CClient* /*client*/) {
  QMetaObject::invokeMethod(this, [this] { Q_EMIT requestStarted(); }, Qt::QueuedConnection);
}

void CWebDoc::PostKillSocket(CClient* client) {
  QPointer<CClient> alive(client);
  QMetaObject::invokeMethod(
      this, [this, client, alive] { OnMsgKillSocket(client, !alive.isNull()); },
      Qt::QueuedConnection);
}

void CWebDoc::OnMsgKillSocket(CClient* client, bool stillAlive) {
  DebugMessage("   MainFrame::OnMsgKillSocket() ->");
  if (stillAlive) {
    RemoveClient(client);
  } else {
    // Already removed (by a sweep or the shutdown) and destroyed.
    DebugMessage("Might have a sync problem.\n");
    DebugMessage("Couldn't find delete-pending socket in client list.\n");
  }
  Q_EMIT clientsChanged(!clientList_.empty());
}

void CWebDoc::OnTimer() {
  if (!app_->listening) return;
  if (app_->sanity != timerPeriod_) {
    timerPeriod_ = app_->sanity;
    sweepTimer_.start(timerPeriod_ > 0 ? timerPeriod_ * 1000 : 1000);
  }
  SweepClients();
  Q_EMIT clientsChanged(!clientList_.empty());
}
