// What the desktop shell adds to start-up. The application core knows the
// shell only through this interface: the program's entry point makes one
// when it runs with windows and hands it to CWebApp before InitInstance.
// Without one (headless) every step below is skipped and start-up messages
// go to standard error.
#ifndef RORARO_APP_DESKTOP_H
#define RORARO_APP_DESKTOP_H

#include <string>

class CWebApp;
class CWebDoc;

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Start-up step 8: loads the three tray icons. Returns whether the desktop
  // has a notification area (then the main window starts hidden and closing
  // it only hides it).
  virtual bool LoadIcons(CWebApp* app) = 0;
  // Start-up step 10: the welcome dialog when StartTip is 1 or Language is
  // empty; changes the settings only when it ends with OK.
  virtual void Welcome(CWebApp* app) = 0;
  // Makes the main window, its view and the tray icon for `doc`, before the
  // document brings the server up. False ends the process.
  virtual bool CreateMainWindow(CWebApp* app, CWebDoc* doc) = 0;
  // A start-up failure, in a message box with an OK button; returns when the
  // user has closed it.
  virtual void ShowMessage(const std::string& text) = 0;
  // A failure the program survives (the listener could not start), in a
  // message box with a warning icon; returns when the user has closed it.
  virtual void ShowWarning(const std::string& text) { ShowMessage(text); }
};

#endif  // RORARO_APP_DESKTOP_H
