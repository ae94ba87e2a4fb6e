#include "desktop_shell.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>
#include <QScreen>
#include <QSystemTrayIcon>

#include "language.h"
#include "main_frame.h"
#include "prompts.h"
#include "string_table.h"
#include "tray_icon.h"
#include "web_app.h"
#include "web_doc.h"

namespace {

void TakeScreenSize(CWebApp* app, const QScreen* screen) {
  if (!screen) return;
  app->screenX = screen->size().width();
  app->screenY = screen->size().height();
}

}  // namespace

static void InitShellResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(roraro);
    return true;
  }();
  (void)done;
}

QIcon LoadTrayIcon(int index) {
  InitShellResources();
  const QString file = QStringLiteral("roraro%1.ico").arg(index);
  if (QFileInfo(file).isFile()) {
    // The small image of the file; an icon file Qt cannot read falls back.
    QImageReader reader(file);
    QImage small;
    for (int i = 0; reader.jumpToImage(i); ++i) {
      QImage image = reader.read();
      if (image.isNull()) break;
      if (small.isNull() || image.width() == 16) small = image;
      if (image.width() == 16) break;
    }
    if (!small.isNull()) return QIcon(QPixmap::fromImage(small));
  }
  QIcon builtIn(QStringLiteral(":/icons/tray%1.svg").arg(index));
  builtIn.addFile(QStringLiteral(":/icons/tray%1-16.png").arg(index), QSize(16, 16));
  return builtIn;
}

CDesktopShell::CDesktopShell() {
  InitShellResources();
  QGuiApplication::setDesktopFileName(QStringLiteral("roraro"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/roraro.svg")));
  // Closing a dialog while the main window is hidden must not end the
  // program; only Exit (or closing the window without a tray) does.
  QApplication::setQuitOnLastWindowClosed(false);
}

CDesktopShell::~CDesktopShell() {
  // The document outlives the shell by a little; it must not call back.
  if (doc_) doc_->faultNotice = nullptr;
}

bool CDesktopShell::LoadIcons(CWebApp* /*app*/) {
  for (int i = 0; i < 3; ++i) icons_[size_t(i)] = LoadTrayIcon(i);
  trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
  return trayAvailable_;
}

void CDesktopShell::Welcome(CWebApp* app) { RunStartupWelcome(app); }

bool CDesktopShell::CreateMainWindow(CWebApp* app, CWebDoc* doc) {
  TakeScreenSize(app, QGuiApplication::primaryScreen());
  QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, qApp,
                   [app](QScreen* screen) { TakeScreenSize(app, screen); });
  if (QScreen* screen = QGuiApplication::primaryScreen())
    QObject::connect(screen, &QScreen::geometryChanged, qApp,
                     [app, screen] { TakeScreenSize(app, screen); });

  frame_ = std::make_unique<CMainFrame>(app, doc, &icons_, trayAvailable_);
  // A module fault may be reported from the engine start thread, and on
  // the main thread in the middle of a page: the box is shown from the
  // event loop later, so that no page waits on it and no other request is
  // handled inside it.
  doc_ = doc;
  doc->faultNotice = [this](const std::string& title, const std::string& text) {
    const QString t = QString::fromStdString(title);
    const QString x = QString::fromStdString(text);
    // With a tray the alert is a notification (or the icon's balloon), which
    // waits for no one; without one, a message box.
    QMetaObject::invokeMethod(
        qApp,
        [this, t, x] {
          if (!frame_->trayIcon()->active() || !frame_->trayIcon()->Notify(t, x))
            ShellPrompts().Message(frame_.get(), t, x);
        },
        Qt::QueuedConnection);
  };
  if (!trayAvailable_) frame_->show();
  return true;
}

void CDesktopShell::ShowMessage(const std::string& text) {
  ShellPrompts().Message(frame_.get(), res::String(res::kAppTitle), QString::fromStdString(text));
}

void CDesktopShell::ShowWarning(const std::string& text) {
  ShellPrompts().Warning(frame_.get(), res::String(res::kAppTitle), QString::fromStdString(text));
}
