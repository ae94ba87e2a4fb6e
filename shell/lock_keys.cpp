#include "lock_keys.h"

// Qt's headers first: the X headers define macros (Status, Bool) that
// clash with Qt's names.
#include <QGuiApplication>

#include <X11/XKBlib.h>

bool LockKeyStates(bool* caps, bool* num, bool* scroll) {
  *caps = *num = *scroll = false;
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return false;
  unsigned int state = 0;
  if (XkbGetIndicatorState(display, XkbUseCoreKbd, &state) != Success) return false;
  // The core keyboard's first three indicators are, by the X keyboard
  // extension's convention, Caps Lock, Num Lock and Scroll Lock.
  *caps = (state & 1u) != 0;
  *num = (state & 2u) != 0;
  *scroll = (state & 4u) != 0;
  return true;
}
