// The document: server start and shutdown, the sweep timer, and what the
// HTTP layer and the engine bridge ask of their owner.
#include "web_doc.h"

#include <malloc.h>
#include <sys/socket.h>

#include <cerrno>
#include <future>

#include "desktop.h"
#include "instance.h"
#include "page_pool.h"
#include "page_run.h"
#include "socket_error.h"
#include "string_table.h"
#include "web_app.h"

namespace {

// The listen backlog: bursts of connections from a browser with many tabs
// wait in the kernel's queue instead of being dropped.
constexpr int kListenBacklog = SOMAXCONN;

std::string PortTakenNotice(int wanted, int bound) {
  return "Port " + std::to_string(wanted) + " is taken by another program; RorAro listens on " +
         LocalUrl(bound, "") + " for this run.";
}

}  // namespace

void CWebDoc::Notice(const std::string& line) {
  if (app_->headless) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  } else {
    StatusMessage(line + "\n");
  }
}

CWebDoc::CWebDoc(CWebApp* app) : app_(app), server_(this), engine_(EngineStateNew(this)) {
  // The prototype carries the document too, so that the module calls made
  // on it (the start's Load and Open calls) reach the host functions as the
  // pages do; LoadSettings does the same for a prototype made later.
  if (app_->pageProto) app_->pageProto->hostContext = this;
  statusWake_ = std::make_unique<LoopWake>([this] {
    statusChangedPending_ = false;
    Q_EMIT statusChanged();
  });
  QObject::connect(&sweepTimer_, &QTimer::timeout, this, [this] { OnTimer(); });
}

CWebDoc::~CWebDoc() {
  OnCloseDocument();
  statusWake_.reset();  // (lines written while the members go post as before)
}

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
  // A heap for each page thread besides the one of the rest of the program
  // (main.cpp keeps one for all): pages on one heap would wait for each
  // other's every allocation. The trim after an idle sweep hands the free
  // memory of every heap back.
  const int workers = PagePool::WorkersFor(app_->pageThreads);
  if (workers > 0) mallopt(M_ARENA_MAX, workers + 1);
  // The listener comes up only once the engine thread owns engineLock, so
  // that no page can take the lock before the engine start does.
  std::promise<void> owned;
  std::future<void> ownedYet = owned.get_future();
  engineThread_ = std::thread([this, &owned] {
    std::lock_guard<std::recursive_mutex> lock(engineLock);
    owned.set_value();
    InitEngine(engine_.get());
  });
  ownedYet.wait();

  if (!StartListening()) {
    // Headless, the one line goes to standard error and the start ends. On
    // the desktop the program stays, so that the user can choose another
    // port in the configuration sheet.
    if (!app_->desktop) {
      app_->ShowMessage(listenError_);
      return false;
    }
    app_->desktop->ShowWarning(listenError_ + "\n\n" + res::Bytes(res::kListenFailedHint));
    return true;
  }
  if (!app_->quiet)
    QTimer::singleShot(1000, this, [this] { app_->OpenBrowser(app_->htmlDefault); });
  return true;
}

std::string ListenFailureText(int port, int err) {
  std::string reason;
  if (port < 0 || port > 65535)
    reason = res::Bytes(res::kReasonPortRange);
  else if (err == EADDRINUSE)
    reason = res::Bytes(res::kReasonAddressInUse);
  else if (err == EACCES)
    reason = res::Bytes(res::kReasonPermission);
  else
    reason = SocketErrorText(SocketErrorCode(err));
  QString text = res::String(res::kListenFailed);
  return text.arg(port).arg(QString::fromStdString(reason)).toStdString();
}

bool CWebDoc::StartListening() {
  if (app_->listening) return true;
  int err = 0;
  int bound = 0;
  bool listening = server_.Listen(app_->portNumber, kListenBacklog, &bound, &err);
  if (!listening && app_->portFallback && app_->portNumber != 0 &&
      err == EADDRINUSE) {
    // The fixed port is another program's now: a free one for this run.
    listening = server_.Listen(0, kListenBacklog, &bound, &err);
    if (listening) Notice(PortTakenNotice(app_->portNumber, bound));
  }
  if (!listening) {
    listenError_ = ListenFailureText(app_->portNumber, err);
    // Headless, the failure is the one line of the start.
    if (app_->desktop) {
      StatusMessage(listenError_ + "\n");
      Q_EMIT listenFailed(QString::fromStdString(listenError_));
    }
    return false;
  }
  listenError_.clear();
  app_->listenPort = bound;
  app_->listening = 1;
  SetTitle(std::string());
  if (app_->headless) {
    std::fprintf(stdout, "RorAro is running at %s\n", LocalUrl(bound, "").c_str());
    std::fflush(stdout);
  }
  if (!WriteInstanceState(app_->configPath, bound))
    StatusMessage("The state file " + InstanceStatePath(app_->configPath) +
                  " cannot be written: another start will not find this server.\n");
  // With the desktop shell the main window's timer runs the sweep.
  timerPeriod_ = app_->sanity;
  if (!app_->desktop) sweepTimer_.start(timerPeriod_ > 0 ? timerPeriod_ * 1000 : 1000);
  return true;
}

void CWebDoc::OnCloseDocument() {
  if (closing_) return;
  closing_ = true;
  sweepTimer_.stop();
  if (app_->listening) RemoveInstanceState(app_->configPath);
  // The engine start and the pages on workers must have ended before the
  // engine's state is taken down.
  if (engineThread_.joinable()) engineThread_.join();
  server_.StopPages();
  SaveBadKeysAndCloseModules(engine_.get());
  server_.CloseAll();
  if (app_->loggingEnable) CloseAccessLog();
  UnloadEngine(engine_.get());
  CloseAccessLog();
  Q_EMIT closed();
}

// After the sweep, with no connection left, the memory that a burst of
// pages and searches freed goes back to the system (glibc keeps freed
// blocks inside the heap otherwise, and the server's size would only grow).
void CWebDoc::SweepClients() {
  server_.SweepClients();
  if (server_.clientCount() == 0) malloc_trim(0);
}

void CWebDoc::OnTimer() {
  if (!app_->listening) return;
  if (app_->sanity != timerPeriod_) {
    timerPeriod_ = app_->sanity;
    sweepTimer_.start(timerPeriod_ > 0 ? timerPeriod_ * 1000 : 1000);
  }
  SweepClients();
  Q_EMIT clientsChanged(server_.clientCount() > 0);
}

// --- What the HTTP layer asks ------------------------------------------------------

std::string CWebDoc::HtmlBox() const { return app_->htmlBox; }
std::string CWebDoc::Language() const { return app_->language; }
std::string CWebDoc::DefaultPage() const { return app_->htmlDefault; }
std::string CWebDoc::BogusPage() const { return app_->htmlBogus; }
int CWebDoc::ListenPort() const { return app_->listenPort; }
// The sheet keeps the number as typed; the server gets it within the row's
// bounds.
int CWebDoc::MaxClients() const {
  return ClampSetting(*FindSetting("Server", "MaxClients"), app_->maxClients);
}
int CWebDoc::Timeout() const { return app_->timeout; }
int CWebDoc::RequestTimeout() const { return app_->requestTimeout; }
int CWebDoc::GraceTime() const { return app_->graceTime; }
int64_t CWebDoc::MaxPageSize() const { return app_->maxPageSize; }
std::string CWebDoc::PageCharset() const { return app_->pageCharset; }
bool CWebDoc::LoggingEnabled() const { return app_->loggingEnable != 0; }
int CWebDoc::PageThreads() const { return app_->pageThreads; }
GlobalData* CWebDoc::PageProto() const {
  ApplyPrototypeSymbols();
  return app_->pageProto;
}

void* CWebDoc::PageContext() { return this; }

void CWebDoc::ScreenSize(int* x, int* y) const {
  *x = app_->screenX;
  *y = app_->screenY;
}

// Message 1024, already handled from the event loop by the server (once for
// the requests of one pass).
void CWebDoc::RequestArrived() { Q_EMIT requestStarted(); }

void CWebDoc::ClientsChanged(bool anyLeft) { Q_EMIT clientsChanged(anyLeft); }

// --- What the engine bridge asks ---------------------------------------------------

int CWebDoc::SettingInt(const char* section, const char* key) const {
  return app_->SettingInt(section, key);
}

std::string CWebDoc::SettingString(const char* section, const char* key) const {
  return app_->SettingString(section, key);
}

std::string CWebDoc::ProgramFolder() const { return app_->programFolder; }

// Beside the per-user settings: the folder is the user's, and a run with
// its own settings home has its own lists.
std::string CWebDoc::BadKeyFolder() const {
  const std::string& store = app_->userStorePath();
  const size_t slash = store.rfind('/');
  return (slash == std::string::npos ? std::string(".") : store.substr(0, slash)) + "/badkeys";
}

void CWebDoc::RunHiddenTemplate(GlobalData* proto) {
  PageRun page(proto, this);
  page.Run(app_->language + "/" + app_->htmlHidden);
}

void CWebDoc::AddPrototypeSymbols(std::vector<std::pair<std::string, std::string>> symbols) {
  // Pages make their records from pageProto on the main thread, so it is
  // written there: at once by the next page, else by the queued call. (A
  // queued call alone could come after a page that the event loop's pass
  // over the sockets ran first.)
  {
    std::lock_guard<std::mutex> lock(protoSymbolsMutex_);
    for (auto& symbol : symbols) protoSymbols_.push_back(std::move(symbol));
  }
  QMetaObject::invokeMethod(this, [this] { ApplyPrototypeSymbols(); }, Qt::QueuedConnection);
}

void CWebDoc::ApplyPrototypeSymbols() const {
  std::vector<std::pair<std::string, std::string>> symbols;
  {
    std::lock_guard<std::mutex> lock(protoSymbolsMutex_);
    symbols.swap(protoSymbols_);
  }
  for (const auto& [name, value] : symbols)
    if (app_->pageProto) TabSymbAdd(app_->pageProto, name.c_str(), value.c_str(), 0);
}

bool CWebDoc::RememberCollection(const std::string& name, const std::string& path) {
  return app_->AddCollectionSetting(name, path);
}

bool CWebDoc::RememberWatched(const std::string& name) {
  return app_->WatchCollectionSetting(name);
}

int CWebDoc::OpenOriginalDocument(const std::string& key, bool* changed) {
  return OpenIndexedOriginal(engine(), key, changed);
}

bool CWebDoc::DocumentPartOf(const std::string& key, DocumentPart* part, bool* failed) {
  return ReadDocumentPart(engine(), key, &part->file, &part->bytes, &part->name, &part->mime,
                          failed);
}

void CWebDoc::FaultNotice(const std::string& title, const std::string& text) {
  if (faultNotice)
    faultNotice(title, text);
  else
    StatusMessage(title + ": " + text + "\n");
}
