/*
 * Checks the desktop side of the program without a user: message boxes, the main window, the tray
 * images, and the probes for a display and for sound output. The fixture's tests start an
 * application and a document, hand them to the shell and read the message boxes that prompts has
 * collected. The two probe tests need no application object of the server; they steer the result
 * through environment variables and, for sound, through files in a temporary folder.
 */
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>

#include "alert_sound.h"
#include "desktop_shell.h"
#include "main_frame.h"
#include "shell_fixture.h"

namespace {

class DesktopShellTest : public ShellTest {
 protected:
  // The shell is destroyed before the base class cleans up, because it has been handed app and doc
  // and must not outlive them.
  void TearDown() override {
    shell.reset();
    ShellTest::TearDown();
  }
  std::unique_ptr<CDesktopShell> shell = std::make_unique<CDesktopShell>();
};

TEST_F(DesktopShellTest, StartUpFailuresAreMessageBoxesTitledWithTheProgram) {
  Start(TestConfig(dir.path()));
  shell->ShowMessage("Given TCP port is already used.");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title.toStdString(), "RorAro");
  EXPECT_EQ(prompts.messages[0].text.toStdString(), "Given TCP port is already used.");
  // The application object routes its start-up messages to the shell.
  app->desktop = shell.get();
  // With app->desktop set, the same kind of message takes the way through the application object,
  // so the count goes from one to two.
  app->ShowMessage("Unable to allocate memory for listener socket!");
  EXPECT_EQ(prompts.messages.size(), 2u);
}

// FaultNotice may be called in the middle of a page, so it must return without opening a box. The
// box appears when the event loop next runs, which processEvents stands in for here.
TEST_F(DesktopShellTest, ModuleFaultIsShownFromTheEventLoopNotInsideThePage) {
  Start(TestConfig(dir.path()));
  ASSERT_TRUE(shell->CreateMainWindow(app.get(), doc.get()));
  doc->FaultNotice("ERROR", "Exception in call");
  EXPECT_TRUE(prompts.messages.empty());
  QApplication::processEvents();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title.toStdString(), "ERROR");
  EXPECT_EQ(prompts.messages[0].text.toStdString(), "Exception in call");
  // No status line instead.
  for (const std::string& line : doc->StatusLines())
    EXPECT_EQ(line.find("Exception in call"), std::string::npos);
}

TEST_F(DesktopShellTest, WithoutATrayTheWindowShowsAndPagesGetTheScreenSize) {
  Start(TestConfig(dir.path()));
  const bool tray = shell->LoadIcons(app.get());
  EXPECT_FALSE(tray);  // the offscreen platform has no notification area
  ASSERT_TRUE(shell->CreateMainWindow(app.get(), doc.get()));
  EXPECT_TRUE(shell->mainFrame()->isVisible());
  EXPECT_FALSE(shell->mainFrame()->trayIcon()->active());
  const QSize size = QGuiApplication::primaryScreen()->size();
  // The screen size is stored in the application when the main window is created, and the
  // document's ScreenSize gives pages the same width.
  EXPECT_EQ(app->screenX, size.width());
  EXPECT_EQ(app->screenY, size.height());
  int x = 0, y = 0;
  doc->ScreenSize(&x, &y);
  EXPECT_EQ(x, size.width());
  // Built-in tray images stand in for missing icon files.
  for (const QIcon& icon : shell->icons()) EXPECT_FALSE(icon.pixmap(16, 16).isNull());
}

TEST_F(DesktopShellTest, IconFilesInTheCurrentFolderReplaceTheBuiltInImages) {
  Start(TestConfig(dir.path()));
  // A 16 by 16 one-colour icon file.
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(dir.File("roraro2.ico")), "ICO"));
  const QString before = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(dir.path()));
  // Image 2 has a file in the current folder and comes out red; image 1 has none there and falls
  // back to the built-in image. The old folder is restored before the checks.
  const QIcon active = LoadTrayIcon(2);
  const QIcon idle = LoadTrayIcon(1);
  QDir::setCurrent(before);
  EXPECT_EQ(active.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
  EXPECT_NE(idle.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
}

TEST(DisplayAvailable, PlatformsWithoutAScreenMeanHeadless) {
  const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  EXPECT_FALSE(DisplayAvailable());
  qputenv("QT_QPA_PLATFORM", "xcb");
  const QByteArray display = qgetenv("DISPLAY");
  // Naming a platform that has a screen is not enough: the display must also answer.
  // WAYLAND_DISPLAY is removed so that it cannot offer another one.
  qputenv("DISPLAY", ":4242");  // no server there
  qunsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(DisplayAvailable());
  if (display.isEmpty())
    qunsetenv("DISPLAY");
  else
    qputenv("DISPLAY", display);
  qputenv("QT_QPA_PLATFORM", saved);
}

TEST(SoundOutput, OnlyASoundServerOrAPlaybackDeviceCountsAsOne) {
  TempDir dir("roraro-sound");
  const char* names[] = {"PULSE_SERVER", "XDG_RUNTIME_DIR"};
  std::string saved[2];
  bool had[2];
  for (int i = 0; i < 2; ++i) {
    const char* v = std::getenv(names[i]);
    // An unset variable and an empty one are told apart, so that the end of the test can unset the
    // first and set the second.
    had[i] = v != nullptr;
    if (v) saved[i] = v;
    unsetenv(names[i]);
  }
  const std::string snd = dir.File("snd");
  EXPECT_FALSE(SoundOutputAvailable(snd.c_str()));  // no such folder
  dir.Write("snd/controlC0", "");
  // The last letter of the name decides: pcmC0D0c does not count, while pcmC0D0p, added below,
  // does.
  dir.Write("snd/pcmC0D0c", "");  // a capture device only
  EXPECT_FALSE(SoundOutputAvailable(snd.c_str()));
  dir.Write("snd/pcmC0D0p", "");
  EXPECT_TRUE(SoundOutputAvailable(snd.c_str()));
  // The runtime folder alone proves nothing. Once it holds an entry named pipewire-0, output
  // counts as available even though the device folder does not exist.
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  EXPECT_FALSE(SoundOutputAvailable("/nonexistent"));
  dir.Write("pipewire-0", "");
  EXPECT_TRUE(SoundOutputAvailable("/nonexistent"));
  for (int i = 0; i < 2; ++i) {
    if (had[i])
      setenv(names[i], saved[i].c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

}  // namespace
