#include <QByteArray>
#include <QFileInfo>
#include <QtGlobal>

#include "desktop_shell.h"

// After every Qt header: Xlib defines macros (Bool, Status) that clash with
// Qt's names.
#include <X11/Xlib.h>

bool DisplayAvailable() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return false;
  // A display variable alone is not enough: one left over from a closed
  // session would make the program end at start instead of serving.
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
  if (!wayland.isEmpty()) {
    const QString socket = wayland.startsWith('/')
                               ? QString::fromLocal8Bit(wayland)
                               : QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) +
                                     QLatin1Char('/') + QString::fromLocal8Bit(wayland);
    if (QFileInfo::exists(socket)) return true;
  }
  if (qgetenv("DISPLAY").isEmpty()) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}
