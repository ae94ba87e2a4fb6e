// The notification-area icon of the main window: one of three images
// (0 plain, 1 idle, 2 active), a tip text and the pop-up menu. When the
// desktop has no notification area the object is inactive and every
// operation does nothing.
#ifndef RORARO_SHELL_TRAY_ICON_H
#define RORARO_SHELL_TRAY_ICON_H

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <memory>

#include "desktop_shell.h"

class QMenu;

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  // `icons` must outlive this object. `active` false makes every operation
  // a no-op (no notification area).
  TrayIcon(const TrayIcons* icons, bool active, QObject* parent = nullptr);
  ~TrayIcon() override;

  bool active() const { return active_; }
  // Shows the icon with image 0, the tip and `menu` (not owned) as its
  // pop-up menu.
  void Create(const QString& tip, QMenu* menu);
  // Shows image `index`; the images that already show are left alone.
  void SetIcon(int index);
  void SetTip(const QString& tip);
  // An alert for the user: a notification of the desktop's notification
  // service (org.freedesktop.Notifications on the session bus) when one
  // runs, else the icon's balloon. Returns false when neither is there.
  bool Notify(const QString& title, const QString& text);
  // Removes the icon from the notification area.
  void Delete();
  // The image shown (-1 before Create and after Delete).
  int iconIndex() const { return index_; }
  bool visible() const;
  // The platform icon, for tests and for placing messages; null when
  // inactive or deleted.
  QSystemTrayIcon* platformIcon() const { return icon_.get(); }

 Q_SIGNALS:
  void doubleClicked();

 private:
  const TrayIcons* icons_;
  bool active_;
  int index_ = -1;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

// Sends a notification to the desktop's notification service; false when
// no such service runs on the session bus (nothing is sent then).
bool SendDesktopNotification(const QString& title, const QString& text);

// The image SetTrayState chooses: plain when IconNotify is 0, else active
// while connections exist and idle otherwise.
int TrayStateIcon(int iconNotify, bool active);

#endif  // RORARO_SHELL_TRAY_ICON_H
