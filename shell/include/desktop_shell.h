// The desktop shell as the application core sees it: the tray icons, the
// welcome dialog at start-up, the main window, message boxes for start-up
// failures and module faults, and the screen size for pages. One instance,
// made by the entry point on the main thread before the application object.
#ifndef RORARO_SHELL_DESKTOP_SHELL_H
#define RORARO_SHELL_DESKTOP_SHELL_H

#include <QIcon>
#include <array>
#include <memory>
#include <string>

#include "desktop.h"

class CMainFrame;

// The tray images of the three states (0 plain, 1 idle, 2 active).
using TrayIcons = std::array<QIcon, 3>;

class CDesktopShell : public DesktopShell {
 public:
  CDesktopShell();
  ~CDesktopShell() override;

  bool LoadIcons(CWebApp* app) override;
  void Welcome(CWebApp* app) override;
  bool CreateMainWindow(CWebApp* app, CWebDoc* doc) override;
  void ShowMessage(const std::string& text) override;
  void ShowWarning(const std::string& text) override;

  CMainFrame* mainFrame() const { return frame_.get(); }
  const TrayIcons& icons() const { return icons_; }
  bool trayAvailable() const { return trayAvailable_; }

 private:
  TrayIcons icons_;
  bool trayAvailable_ = false;
  std::unique_ptr<CMainFrame> frame_;
  CWebDoc* doc_ = nullptr;
};

// Whether windows can be shown: an X display that accepts a connection, or
// a Wayland socket, and no platform without a screen (offscreen, minimal)
// named in QT_QPA_PLATFORM. Callable before the application object exists.
bool DisplayAvailable();

// The image of tray state `index` (0 plain, 1 idle, 2 active): the first
// image of "roraro<index>.ico" in the current directory when it can be read,
// the built-in image otherwise.
QIcon LoadTrayIcon(int index);

#endif  // RORARO_SHELL_DESKTOP_SHELL_H
