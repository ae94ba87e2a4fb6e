#include "tray_icon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMenu>
#include <QVariantMap>

namespace {

constexpr char kNotifyService[] = "org.freedesktop.Notifications";

}  // namespace

bool SendDesktopNotification(const QString& title, const QString& text) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kNotifyService)).value())
    return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kNotifyService), QStringLiteral("/org/freedesktop/Notifications"),
      QString::fromLatin1(kNotifyService), QStringLiteral("Notify"));
  // app name, replaces id, icon, summary, body, actions, hints, timeout
  // (-1: the service's own).
  call << QStringLiteral("RorAro") << uint(0) << QStringLiteral("roraro") << title << text
       << QStringList() << QVariantMap() << int(-1);
  // Sent without waiting for the answer: a slow service must not hold the
  // server.
  return bus.send(call);
}

TrayIcon::TrayIcon(const TrayIcons* icons, bool active, QObject* parent)
    : QObject(parent), icons_(icons), active_(active) {}

TrayIcon::~TrayIcon() { Delete(); }

void TrayIcon::Create(const QString& tip, QMenu* menu) {
  // A second Create leaves the existing icon, tip and menu alone; after Delete it builds a new
  // one.
  if (!active_ || icon_) return;
  icon_ = std::make_unique<QSystemTrayIcon>();
  index_ = 0;
  icon_->setIcon((*icons_)[0]);
  icon_->setToolTip(tip);
  icon_->setContextMenu(menu);
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, this,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::DoubleClick) Q_EMIT doubleClicked();
                   });
  icon_->show();
}

void TrayIcon::SetIcon(int index) {
  if (!icon_ || index < 0 || index > 2 || index == index_) return;
  index_ = index;
  icon_->setIcon((*icons_)[size_t(index)]);
}

void TrayIcon::SetTip(const QString& tip) {
  if (icon_) icon_->setToolTip(tip);
}

bool TrayIcon::Notify(const QString& title, const QString& text) {
  if (SendDesktopNotification(title, text)) return true;
  if (!icon_) return false;
  icon_->showMessage(title, text, QSystemTrayIcon::Warning);
  return true;
}

void TrayIcon::Delete() {
  if (!icon_) return;
  icon_->hide();
  icon_.reset();
  index_ = -1;
}

bool TrayIcon::visible() const { return icon_ && icon_->isVisible(); }

int TrayStateIcon(int iconNotify, bool active) {
  if (iconNotify == 0) return 0;
  return active ? 2 : 1;
}
