// The tray icon, its menu and its images on a real X server with a tray
// host, the windows as a person sees them (screenshots kept under the build
// folder), and the real program in desktop mode. Run by with_tray.sh.
#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <memory>

#include "desktop_shell.h"
#include "language.h"
#include "main_frame.h"
#include "prompts.h"
#include "shell_fixture.h"
#include "string_table.h"
#include "tray_icon.h"
#include "web_props.h"
#include "web_view.h"
#include "welcome_dialog.h"

namespace {

// Runs the event loop for `ms`, idle moments included.
void Settle(int ms = 300) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Handles the events of `ms` without ever waiting, so that no idle moment
// re-synchronises the icon.
void SettleBusy(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Looks every 50 ms for up to five seconds, since the tray host is another process and may come up
// later than the test.
bool WaitForTray() {
  QElapsedTimer t;
  t.start();
  while (!QSystemTrayIcon::isSystemTrayAvailable()) {
    if (t.elapsed() > 5000) return false;
    QThread::msleep(50);
  }
  return true;
}

// Screenshots land in <build>/tests/shell/artefacts.
QString Artefact(const char* name) {
  const QString folder = QStringLiteral(RORARO_ARTEFACT_DIR);
  QDir().mkpath(folder);
  return folder + QLatin1Char('/') + QLatin1String(name);
}

void SaveScreen(const char* name) {
  // Grabbing window 0 takes the whole screen, so popup menus and balloons, which are windows of
  // their own, are in the picture.
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->grabWindow(0).save(Artefact(name)));
}

// The tray host's strip at the top right of the screen, enlarged.
void SaveTray(const char* name) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // On a screen 1024 wide the strip starts at x = 864; its 160 by 40 pixels are saved as 480 by
  // 120.
  const QPixmap strip = screen->grabWindow(0, screen->size().width() - 160, 0, 160, 40);
  EXPECT_TRUE(strip.scaled(strip.size() * 3).save(Artefact(name)));
}

class TrayTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a tray
    // being there.
    ASSERT_TRUE(WaitForTray()) << "no tray host on " << qgetenv("DISPLAY").toStdString();
    // The position in `icons` is the number iconIndex reports: the tests below see 1 when idle, 2
    // during a request and 0 with iconNotify off.
    for (int i = 0; i < 3; ++i) icons[size_t(i)] = LoadTrayIcon(i);
  }
  TrayIcons icons;
};

TEST_F(TrayTest, IconTurnsActiveDuringARequestAndIdleAfterwards) {
  Start(TestConfig(dir.path()));
  // Being a local, the frame is destroyed before TearDown resets the document and the application
  // it was given.
  CMainFrame frame(app.get(), doc.get(), &icons, true);
  Settle();
  ASSERT_TRUE(frame.trayIcon()->visible());
  EXPECT_EQ(frame.trayIcon()->iconIndex(), 1);
  EXPECT_EQ(frame.trayIcon()->platformIcon()->toolTip().toStdString(), "RorAro");
  EXPECT_FALSE(frame.isVisible());  // starts hidden
  SaveTray("tray-idle.png");
  frame.OnRequestStarted();
  EXPECT_EQ(frame.trayIcon()->iconIndex(), 2);
  // Settle would let an idle moment put the icon back to 1 before the picture is taken.
  SettleBusy(300);
  SaveTray("tray-active.png");
  EXPECT_EQ(frame.trayIcon()->iconIndex(), 2);
  // The next idle moment finds no connection.
  Settle(100);
  EXPECT_EQ(frame.trayIcon()->iconIndex(), 1);
  app->iconNotify = 0;
  frame.OnRequestStarted();
  EXPECT_EQ(frame.trayIcon()->iconIndex(), 0);
  // Closing the window with a tray only hides it.
  app->exitAllowed = 0;
  frame.show();
  Settle(100);
  // close() gives false when the window refuses the close event; here it hides itself instead and
  // the icon stays.
  EXPECT_FALSE(frame.close());
  EXPECT_TRUE(frame.isHidden());
  EXPECT_TRUE(frame.trayIcon()->visible());
}

TEST_F(TrayTest, DoubleClickOpensTheBrowserOnTheOpenPage) {
  Start(TestConfig(dir.path()));
  // The browser: a script that notes the address it was given.
  dir.Write("browser.sh", "#!/bin/sh\necho \"$1\" > \"$0.url\"\n");
  // The script is started as a program, so it needs the execute permission. It writes beside
  // itself, to browser.sh.url, where the test looks for the address.
  ASSERT_EQ(chmod(dir.File("browser.sh").c_str(), 0755), 0);
  app->browser = dir.File("browser.sh");
  app->listenPort = 4711;
  CMainFrame frame(app.get(), doc.get(), &icons, true);
  Settle();
  // Emits Qt's own signal in place of a real double click on the icon.
  Q_EMIT frame.trayIcon()->platformIcon()->activated(QSystemTrayIcon::DoubleClick);
  // The script runs as a separate process, so its file is polled for up to five seconds. The
  // expected newline comes from echo.
  QElapsedTimer t;
  t.start();
  while (dir.Read("browser.sh.url").empty() && t.elapsed() < 5000) Settle(50);
  EXPECT_EQ(dir.Read("browser.sh.url"), "http://127.0.0.1:4711/start.hts\n");
}

TEST_F(TrayTest, TrayMenuDropsOpenAndConfigurationBySettings) {
  Start(TestConfig(dir.path()));
  CMainFrame frame(app.get(), doc.get(), &icons, true);
  Settle();
  // Changed after the frame was built, so the menu has to follow the settings when it pops up, not
  // only when it is made.
  app->configMenu = 0;
  app->statusMenu = 0;
  QMenu* menu = frame.trayIcon()->platformIcon()->contextMenu();
  ASSERT_EQ(menu, frame.trayMenu());
  menu->popup(QPoint(700, 40));
  Settle();
  // Entries that are switched off may stay in the menu as hidden actions, so only visible ones
  // count. Joining them checks order and texts in one comparison.
  QStringList shown;
  for (QAction* a : menu->actions())
    if (a->isVisible() && !a->isSeparator()) shown << a->text();
  EXPECT_EQ(shown.join(QLatin1Char(',')).toStdString(), "Open &Browser,Language...,E&xit");
  SaveScreen("tray-menu.png");
  menu->hide();
}

TEST_F(TrayTest, WindowSheetAndWelcomeDialogAsAPersonSeesThem) {
  Start(TestConfig(dir.path()));
  CMainFrame frame(app.get(), doc.get(), &icons, true);
  doc->StatusMessage("Listening on port: 8080\nConnection accepted!!!\nConnection closed.\n");
  frame.resize(640, 400);
  // With a tray the window starts hidden; this brings it up for the picture.
  frame.OnOpen();
  Settle();
  EXPECT_TRUE(frame.grab().save(Artefact("main-window.png")));

  CWebProps sheet(&frame);
  FillSheet(&sheet, app.get(), &icons);
  sheet.show();
  Settle();
  EXPECT_TRUE(sheet.grab().save(Artefact("sheet-server.png")));
  sheet.tabs()->setCurrentIndex(4);
  Settle();
  EXPECT_TRUE(sheet.grab().save(Artefact("sheet-alerts.png")));
  // Only hides the sheet and takes over none of its values. The same object is shown again below
  // in Czech.
  sheet.reject();

  WelcomeDialog welcome(&frame);
  welcome.languageList = app->languageList;
  welcome.language = "cs";
  // Called after the list and the language are set and before the dialog is shown.
  welcome.Prepare();
  welcome.show();
  Settle();
  EXPECT_TRUE(welcome.grab().save(Artefact("welcome.png")));
  welcome.reject();

  // The same in Czech, switched while the windows are open.
  app->language = "cs";
  // The sheet and the welcome dialog are hidden at this point but still exist, so they must take
  // up the new texts without being filled again.
  ASSERT_TRUE(LoadInterfaceLanguage(app.get()));
  Settle();
  EXPECT_TRUE(frame.grab().save(Artefact("main-window-cs.png")));
  sheet.tabs()->setCurrentIndex(1);
  sheet.show();
  Settle();
  EXPECT_TRUE(sheet.grab().save(Artefact("sheet-files-cs.png")));
  sheet.reject();
  welcome.show();
  Settle();
  EXPECT_TRUE(welcome.grab().save(Artefact("welcome-cs.png")));
  welcome.reject();
  app->language = "de";
  ASSERT_TRUE(LoadInterfaceLanguage(app.get()));
  frame.trayMenu()->popup(QPoint(700, 40));
  Settle();
  SaveScreen("tray-menu-de.png");
  frame.trayMenu()->hide();
}

// A free port for the program: bound and released again.
int FreePort() {
  // The port is held only until `probe` is destroyed, so ask for it shortly before the program
  // starts.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

TEST(DesktopProgram, ServesInDesktopModeAndEndsWithStatusZeroOnSignal) {
  ASSERT_TRUE(WaitForTray());
  TempDir dir("roraro-desktop");
  // The file lies in the folder of the configured language, en, while the request below asks for
  // /hello.txt without it.
  dir.Write("html/en/hello.txt", "hello from the desktop\n");
  const int port = FreePort();
  std::string config = TestConfig(dir.path());
  config.replace(config.find("PortNumber=8080"), 15, "PortNumber=" + std::to_string(port));
  dir.Write("roraro.cfg", config);
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Points the program's settings folder into the temporary one, so the user's own settings stay
  // out of the test.
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.File("home")));
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(QString::fromStdString(dir.path()));
  program.start(QStringLiteral(RORARO_BINARY), {QStringLiteral("-quiet"), QStringLiteral("-config"),
                                                QString::fromStdString(dir.File("roraro.cfg"))});
  ASSERT_TRUE(program.waitForStarted(5000));
  QByteArray reply;
  QElapsedTimer t;
  t.start();
  // The program needs time before it listens. A refused connection is tried again after 100 ms,
  // for about 15 seconds in all, and the first reply ends the loop.
  while (reply.isEmpty() && t.elapsed() < 15000) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(500)) {
      QThread::msleep(100);
      continue;
    }
    // Once the server closes the connection, waitForReadyRead gives false and the reading ends; a
    // silent connection ends it after three seconds.
    socket.write("GET /hello.txt HTTP/1.0\r\n\r\n");
    while (socket.waitForReadyRead(3000)) reply += socket.readAll();
  }
  EXPECT_NE(reply.indexOf("200"), -1) << reply.toStdString();
  EXPECT_NE(reply.indexOf("hello from the desktop"), -1);
  // Desktop mode writes no title line to standard output.
  EXPECT_EQ(program.readAllStandardOutput().indexOf("Listening on port"), -1);
  ::kill(pid_t(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(15000));
  // A process killed by an unhandled SIGTERM would count as crashed, so this shows that the
  // program caught the signal and left by itself.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  const QByteArray errors = program.readAllStandardError();
  EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
  // The request's alert (SoundNotify=1) on a machine without sound prints
  // nothing.
  EXPECT_EQ(errors.indexOf("ALSA"), -1) << errors.toStdString();
}

}  // namespace

namespace {

// The desktop's notification service, as this process offers it on the
// private session bus of with_tray.sh.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList received;  // "app|summary|body"

 public Q_SLOTS:
  // The parameter types form the D-Bus signature callers must match, so the unnamed ones have to
  // stay.
  uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap&, int) {
    received << app + QLatin1Char('|') + summary + QLatin1Char('|') + body;
    // The running count serves as the notification's number: 1 for the first, so never 0.
    return uint(received.size());
  }
};

TEST_F(TrayTest, AlertsGoToTheNotificationServiceElseToTheBalloon) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // On a shared bus the desktop's own service could already hold the name that is registered
  // below.
  ASSERT_TRUE(bus.isConnected()) << "with_tray.sh runs the test on a private session bus";
  Start(TestConfig(dir.path()));
  CMainFrame frame(app.get(), doc.get(), &icons, true);
  Settle();
  FakeNotifications service;
  // The object comes before the name, so a caller that sees the name finds the object behind it.
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                 QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
  EXPECT_TRUE(
      frame.trayIcon()->Notify(QStringLiteral("ERROR"), QStringLiteral("Exception in call")));
  // The service lives in this same process, so the wait has to keep the event loop running, which
  // a plain sleep would not do.
  QElapsedTimer t;
  t.start();
  while (service.received.isEmpty() && t.elapsed() < 5000) Settle(50);
  EXPECT_EQ(service.received.join(QLatin1Char(',')).toStdString(),
            "RorAro|ERROR|Exception in call");
  // Without the service the icon's balloon says it.
  bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  // With the name gone the direct call reports failure, while the icon's Notify still succeeds
  // through the balloon.
  EXPECT_FALSE(SendDesktopNotification(QStringLiteral("ERROR"), QStringLiteral("again")));
  EXPECT_TRUE(frame.trayIcon()->Notify(QStringLiteral("ERROR"), QStringLiteral("again")));
  Settle(200);
  SaveScreen("tray-balloon.png");
  // Still only the first alert: neither "again" reached the service.
  EXPECT_EQ(service.received.size(), 1);
}

// The windows and dialogs of the shell in each language, with the texts a
// person reads in them. The screenshots are looked at by the developer.
TEST_F(TrayTest, DialogsInEachLanguageAsAPersonSeesThem) {
  Start(TestConfig(dir.path()));
  CMainFrame frame(app.get(), doc.get(), &icons, true);
  frame.resize(640, 360);
  for (const char* code : {"en", "cs", "de"}) {
    SCOPED_TRACE(code);
    app->language = code;
    LoadInterfaceLanguage(app.get());
    const std::string lang(code);
    // For example, file("about") in the Czech round gives the path of about-cs.png.
    auto file = [&lang](const char* what) {
      const std::string name = std::string(what) + "-" + lang + ".png";
      return Artefact(name.c_str());
    };
    app->listenPort = 8080;
    doc->SetTitle(std::string());
    // Forty lines are more than a window 360 pixels high can show, so the picture also tells
    // whether the view follows the newest line.
    for (int i = 1; i <= 40; ++i)
      doc->StatusPrintf("Connection accepted!!! 127.0.0.1 request %d (%s)\n", i, code);
    doc->StatusMessage("GET /nothere.htm HTTP/1.0: 404 Not Found\n");
    frame.OnOpen();
    Settle();
    EXPECT_TRUE(frame.grab().save(file("status-view")));
    // The newest line is the last one shown.
    EXPECT_EQ(frame.view(0)->document()->lastBlock().text().toStdString(),
              "GET /nothere.htm HTTP/1.0: 404 Not Found");

    // Replaces the default of accepting at once, so the dialog is really shown and can be grabbed.
    // It returns the result itself, without a modal loop.
    prompts.run = [&](QDialog* d) {
      d->show();
      Settle();
      EXPECT_TRUE(d->grab().save(file("about")));
      return int(QDialog::Accepted);
    };
    frame.OnAbout();
    // The function refers to locals of this round, so it must not outlive them.
    prompts.run = nullptr;

    WelcomeDialog welcome(&frame);
    welcome.trayMode = true;
    welcome.languageList = app->languageList;
    welcome.language = code;
    welcome.Prepare();
    welcome.show();
    Settle();
    EXPECT_TRUE(welcome.grab().save(file("welcome")));
    EXPECT_FALSE(welcome.windowTitle().contains(QLatin1String("Veskal")));
    welcome.reject();

    // A port out of range: OK is refused with a message, the sheet stays.
    CWebProps sheet(&frame);
    FillSheet(&sheet, app.get(), &icons);
    sheet.show();
    // The field is found by its object name, "1000". 99999 lies above 65535, the highest port.
    sheet.server.findChild<QLineEdit*>(QStringLiteral("1000"))->setText(QStringLiteral("99999"));
    // The list is kept across the rounds; emptied here, it holds just this round's refusal.
    prompts.messages.clear();
    sheet.accept();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(sheet.isVisible());
    // Still the port from the configuration, so the refused value was not stored.
    EXPECT_EQ(app->portNumber, 8080);
    // The fake prompts only record a message, so a real box is built from the recorded texts for
    // the picture. show() returns at once, where exec() would block the test.
    std::unique_ptr<QMessageBox> refusal(NewMessageBox(
        QMessageBox::Information, &sheet, prompts.messages[0].title, prompts.messages[0].text));
    refusal->show();
    Settle();
    SaveScreen(("sheet-bad-port-" + lang + ".png").c_str());
    refusal.reset();
    sheet.reject();

    // The start-up failure, as the desktop shows it.
    const QString failure = QString::fromStdString(ListenFailureText(99999, EINVAL)) +
                            QStringLiteral("\n\n") + res::String(res::kListenFailedHint);
    std::unique_ptr<QMessageBox> box(
        NewMessageBox(QMessageBox::Warning, &frame, res::String(res::kAppTitle), failure));
    box->show();
    Settle();
    EXPECT_TRUE(box->grab().save(file("startup-error")));
    EXPECT_NE(box->text().indexOf(QLatin1String("99999")), -1);
    box.reset();
    // The next round's OnOpen then starts from a hidden window again.
    frame.hide();
  }
}

}  // namespace

#include "tray_test.moc"
