// The document: the server's state (listener, connections, access log,
// status lines) and the engine's lock. One instance, made by the
// application at start-up and closed at exit.
//
// Threads: everything runs on the main thread except the engine start
// thread, which may use the status functions, WriteAccessRecord and
// engineLock; those three are safe to call from any thread.
#ifndef RORARO_APP_WEB_DOC_H
#define RORARO_APP_WEB_DOC_H

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access_log.h"

class CWebApp;
class CListen;
class CClient;
class CWebDoc;
struct EngineState;

// The full-text engine's share of start-up and shutdown. The engine bridge
// fills these in; while they are empty the engine start runs only the Hidden
// template.
struct EngineHooks {
  // Runs on the engine start thread while it holds engineLock; ends by
  // calling doc->RunHiddenTemplate().
  void (*start)(CWebDoc* doc) = nullptr;
  // Per-collection closing work, first step of OnCloseDocument.
  void (*closeCollections)(CWebDoc* doc) = nullptr;
  // Unloading, after the access log is closed.
  void (*unload)(CWebDoc* doc) = nullptr;
};
void SetEngineHooks(const EngineHooks& hooks);

class CWebDoc : public QObject {
  Q_OBJECT

 public:
  explicit CWebDoc(CWebApp* app);
  ~CWebDoc() override;

  // The open document, or null.
  static CWebDoc* Instance();
  CWebApp* app() const { return app_; }

  // Brings the server up: access log, engine start thread, listener. False
  // (after the start-up message) when the listener cannot be set up.
  bool OnNewDocument();
  // Takes the server down in the specified order; safe to call twice.
  void OnCloseDocument();
  // Whatever it is given, the title becomes "Listening on port: <port>".
  void SetTitle(const std::string& ignored);
  const std::string& title() const { return title_; }

  // --- Status output -------------------------------------------------------
  void StatusMessage(const std::string& text);
  void DebugMessage(const std::string& text);
  void StatusPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void DebugPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AddStatusText(const std::string& text);
  std::vector<std::string> StatusLines() const;
  void ClearStatusLines();  // the status window's Clear command
  static constexpr int kMaxStatusLines = 100;

  // --- Access log -----------------------------------------------------------
  void OpenAccessLog();
  void WriteAccessRecord(const AccessRecord& record);
  bool accessLogOpen() const;

  // --- Connections ------------------------------------------------------------
  void AcceptClient();
  void RemoveClient(CClient* client);
  void SweepClients();
  // Window messages 1024 (a complete request arrived) and 1025 (a connection
  // has answered); both are handled later from the event loop.
  void PostRequestArrived(CClient* client);
  void PostKillSocket(CClient* client);
  const std::list<CClient*>& clientList() const { return clientList_; }

  // --- Engine -------------------------------------------------------------------
  // The only lock of the program; its owner may take it again.
  std::recursive_mutex engineLock;
  // Runs the Hidden template with its output thrown away.
  void RunHiddenTemplate();
  // The full-text engine's state (sessions, collections, searches, bad keys,
  // progress). Made by the engine start hook while it holds engineLock and
  // released by the unload hook; null without an engine bridge.
  EngineState* engine = nullptr;

 Q_SIGNALS:
  void requestStarted();              // show activity
  void clientsChanged(bool anyLeft);  // after a removal or a sweep
  void statusChanged();               // status lines were added or cleared
  void titleChanged(const QString& title);
  void closed();                      // OnCloseDocument has finished

 private:
  void OnMsgKillSocket(CClient* client, bool stillAlive);
  void OnTimer();
  // Destroys a refused client once its page went out (or Timeout passed).
  void DisposeRefused(CClient* client);
  void CloseAccessLog();

  CWebApp* app_;
  std::string title_;
  CListen* listener_ = nullptr;
  std::list<CClient*> clientList_;
  std::list<CClient*> refused_;  // refused clients still sending their page
  QTimer sweepTimer_;
  int timerPeriod_ = 0;
  std::thread engineThread_;
  bool closing_ = false;

  mutable std::mutex statusMutex_;
  std::vector<std::string> statusLines_;  // oldest first
  std::string partialStatusLine_;

  mutable std::mutex logMutex_;
  FILE* accessLog_ = nullptr;
};

#endif  // RORARO_APP_WEB_DOC_H
