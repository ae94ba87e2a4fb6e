// The main window: menus, toolbar and status bar over two status views, the
// notification-area icon with its pop-up menu, timer 1 that runs the
// connection sweep, and the request alerts. On a desktop with a
// notification area it starts hidden and closing it only hides it; Exit
// ends the program.
#ifndef RORARO_SHELL_MAIN_FRAME_H
#define RORARO_SHELL_MAIN_FRAME_H

#include <QMainWindow>
#include <QTimer>
#include <map>

#include "tray_icon.h"

class CWebApp;
class CWebDoc;
class CWebView;
class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // The command numbers, which are the identities of the actions.
  enum Command : int {
    kConfiguration = 32774,
    kClearView = 32775,
    kOpen = 32779,
    kOpenBrowser = 32780,
    kLanguage = 32781,
    kAbout = 57664,
    kExit = 57665,
    kToolbar = 59392,
    kStatusBar = 59393,
  };

  // `app`, `doc` and `icons` must outlive the window. `trayAvailable` says
  // whether the desktop has a notification area.
  CMainFrame(CWebApp* app, CWebDoc* doc, const TrayIcons* icons, bool trayAvailable,
             QWidget* parent = nullptr);
  ~CMainFrame() override;

  // The window menu's action of command `id` (null for an unknown id).
  QAction* action(int id) const;
  // The pop-up menu of the icon and its action of command `id`.
  QMenu* trayMenu() const { return trayMenu_; }
  QAction* trayAction(int id) const;
  TrayIcon* trayIcon() const { return tray_; }
  CWebView* view(int pane) const;
  int timerPeriod() const { return timerPeriod_; }
  const QTimer& timer() const { return timer_; }

  // The commands, also callable directly.
  void OnOpenBrowser();
  void OnLanguage();
  void OnConfiguration();
  void OnOpen();
  void OnClearView();
  void OnAbout();
  void OnExit();
  // Timer 1: the sweep, once the server listens.
  void OnTimer();
  // Window messages 1024 and 1027.
  void OnRequestStarted();
  // Invoked by name (queued) from the configuration sheet.
  Q_INVOKABLE void OnLogSettingsChanged();
  // The icon shows the state of the connections.
  void SetTrayState(bool active);
  // Brings the enabled states of the commands up to date with the settings.
  void UpdateCommands();
  // Prepares the icon's pop-up menu as a right click does: the removals of
  // Open and Configuration by the settings.
  void PrepareTrayMenu();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  void CreateViews();
  void CreateTrayIcon();
  void ConnectDocument();
  void Retranslate();
  void UpdateLockIndicators();
  // The exit once it is allowed: timer, tray icon, then the document.
  void CloseFrame();

  CWebApp* app_;
  CWebDoc* doc_;
  const TrayIcons* icons_;
  std::map<int, QAction*> actions_;
  std::map<int, QAction*> trayActions_;
  QMenu* fileMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QSplitter* splitter_ = nullptr;
  CWebView* views_[2] = {nullptr, nullptr};
  QLabel* ready_ = nullptr;
  QLabel* indicators_[3] = {nullptr, nullptr, nullptr};
  QTimer lockTimer_;
  TrayIcon* tray_ = nullptr;
  QTimer timer_;
  int timerPeriod_ = 0;
  bool titled_ = false;        // the document has set its title (the server listens)
  bool notListening_ = false;  // the server could not listen on PortNumber
};

#endif  // RORARO_SHELL_MAIN_FRAME_H
