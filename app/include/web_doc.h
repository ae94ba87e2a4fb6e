// The document: the server's state (the HTTP server with its listener and
// connections, the access log, the status lines) and the engine's (the
// engine state and engineLock). One instance, made by the application at
// start-up and closed at exit. It is the owner of both lower layers: it
// implements what the HTTP layer and the engine bridge ask of their owner.
//
// Threads: everything runs on the main thread except the engine start
// thread and the page threads (the workers of the server's page pool, which
// run the pages' templates and engine calls). Those may use the status
// functions, WriteAccessRecord, the settings readers, FaultNotice (whose
// message box the shell shows from the event loop) and engineLock; those
// are safe to call from any thread. Page records are made from pageProto
// on the main thread only.
#ifndef RORARO_APP_WEB_DOC_H
#define RORARO_APP_WEB_DOC_H

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access_log.h"
#include "engine_bridge.h"
#include "loop_wake.h"
#include "server.h"

class CWebApp;

class CWebDoc : public QObject, public ServerOwner, public EngineOwner {
  Q_OBJECT

 public:
  explicit CWebDoc(CWebApp* app);
  ~CWebDoc() override;

  CWebApp* app() const { return app_; }

  // Brings the server up: access log, engine start thread, listener. False
  // (after the start-up message) when the listener cannot be set up.
  bool OnNewDocument();
  // Takes the server down in the specified order; safe to call twice.
  void OnCloseDocument();
  // Binds and listens on PortNumber, when the server does not listen yet.
  // False when the port cannot be used; listenError() then says why.
  bool StartListening();
  // "RorAro cannot listen on port N: REASON." after a failed start, in the
  // interface's language; empty while the server listens.
  const std::string& listenError() const { return listenError_; }
  // Whatever it is given, the title becomes "Listening on port: <port>".
  void SetTitle(const std::string& ignored);
  const std::string& title() const { return title_; }

  // --- Status output -------------------------------------------------------
  void StatusMessage(const std::string& text) override;
  void DebugMessage(const std::string& text) override;
  bool DebugEnabled() const override;
  using ServerOwner::DebugMessage;
  using ServerOwner::DebugPrintf;
  using ServerOwner::StatusPrintf;
  void AddStatusText(const std::string& text);
  std::vector<std::string> StatusLines() const override;
  // The kept lines written after the line of serial `seen` (the lines are
  // numbered from 1 as they are written, and Clear does not reset the
  // numbers); *newest becomes the serial of the last line written.
  std::vector<std::string> StatusLinesAfter(uint64_t seen, uint64_t* newest) const;
  void ClearStatusLines() override;  // the status window's Clear command
  static constexpr int kMaxStatusLines = 1000;

  // --- Access log -----------------------------------------------------------
  void OpenAccessLog();
  void WriteAccessRecord(const AccessRecord& record) override;
  bool accessLogOpen() const;

  // --- Connections ------------------------------------------------------------
  void SweepClients();
  size_t clientCount() const { return server_.clientCount(); }

  // --- Engine -------------------------------------------------------------------
  // The only lock of the program; its owner may take it again.
  std::recursive_mutex engineLock;
  // The full-text engine's state (sessions, collections, searches, bad keys,
  // progress); made with the document, filled by the engine start thread
  // while it holds engineLock.
  EngineState* engine() const { return engine_.get(); }
  // How a processor fault inside a module function is shown; the default
  // writes the status line "ERROR: Exception in call". The desktop shell
  // installs a message box.
  std::function<void(const std::string& title, const std::string& text)> faultNotice;

  // --- What the HTTP layer asks ------------------------------------------------
  std::string HtmlBox() const override;
  std::string Language() const override;
  std::string DefaultPage() const override;
  std::string BogusPage() const override;
  int ListenPort() const override;
  int MaxClients() const override;
  int Timeout() const override;
  int RequestTimeout() const override;
  int GraceTime() const override;
  int64_t MaxPageSize() const override;
  std::string PageCharset() const override;
  bool LoggingEnabled() const override;
  int PageThreads() const override;
  void ScreenSize(int* x, int* y) const override;
  GlobalData* PageProto() const override;
  void* PageContext() override;  // this document, for the host functions (page_host.cpp)
  void RequestArrived() override;
  void ClientsChanged(bool anyLeft) override;

  // --- What the engine bridge asks ------------------------------------------------
  int SettingInt(const char* section, const char* key) const override;
  std::string SettingString(const char* section, const char* key) const override;
  std::string ProgramFolder() const override;
  std::recursive_mutex& EngineLock() override { return engineLock; }
  void RunHiddenTemplate(GlobalData* proto) override;
  void AddPrototypeSymbols(std::vector<std::pair<std::string, std::string>> symbols) override;
  void FaultNotice(const std::string& title, const std::string& text) override;
  bool RememberCollection(const std::string& name, const std::string& path) override;
  bool RememberWatched(const std::string& name) override;
  int OpenOriginalDocument(const std::string& key, bool* changed) override;
  std::string BadKeyFolder() const override;
  bool DocumentPartOf(const std::string& key, DocumentPart* part, bool* failed) override;

 Q_SIGNALS:
  void requestStarted();              // show activity
  void clientsChanged(bool anyLeft);  // after a removal or a sweep
  void statusChanged();               // status lines were added or cleared
  void titleChanged(const QString& title);
  void listenFailed(const QString& text);  // StartListening failed (desktop mode)
  void closed();  // OnCloseDocument has finished

 private:
  void OnTimer();
  void CloseAccessLog();
  // One line for the user: standard error when headless, a status line on
  // the desktop.
  void Notice(const std::string& line);
  // Adds the symbols the engine start left for the page prototype (main
  // thread): before a page makes its record, so that no page made after the
  // start misses them.
  void ApplyPrototypeSymbols() const;

  CWebApp* app_;
  std::string title_;
  HttpServer server_;
  EngineStatePtr engine_;
  QTimer sweepTimer_;
  int timerPeriod_ = 0;
  std::thread engineThread_;
  bool closing_ = false;
  std::string listenError_;

  std::atomic<bool> statusChangedPending_{false};  // statusChanged posted, not yet emitted
  // Posts statusChanged from the threads that write status lines.
  std::unique_ptr<LoopWake> statusWake_;
  mutable std::mutex statusMutex_;
  std::vector<std::string> statusLines_;  // oldest first
  uint64_t statusSerial_ = 0;             // the serial of the last line written
  std::string partialStatusLine_;

  mutable std::mutex protoSymbolsMutex_;
  mutable std::vector<std::pair<std::string, std::string>> protoSymbols_;  // not yet added

  mutable std::mutex logMutex_;
  int accessLogFd_ = -1;
  bool accessLogFailed_ = false;  // the failure was reported
  bool accessLogTorn_ = false;    // a part of a line stayed in the file
};

// The one line that says why the listener cannot use `port` (err: the errno
// value of the failed call), in the interface's language.
std::string ListenFailureText(int port, int err);

// The host functions of the server's page records (set on the prototype).
struct HostFunctions;
extern const HostFunctions kServerHost;

#endif  // RORARO_APP_WEB_DOC_H
