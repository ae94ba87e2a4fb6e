/*
 * Drives the main window through its handlers and checks what a user would see: menus, tray items,
 * title, timer, dialogs and the status view. A test starts an application and a document, builds
 * the frame on them, changes settings directly in app and then calls the handler that should take
 * them up. Text reaches the view and the title through doc, and queued updates need processEvents
 * before they can be read. Dialogs do not wait for a user; prompts records them instead.
 */
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QToolBar>

#include "alert_sound.h"
#include "main_frame.h"
#include "shell_fixture.h"
#include "string_table.h"
#include "tray_icon.h"
#include "vdk.h"
#include "web_view.h"

namespace {

class MainFrameTest : public ShellTest {
 protected:
  // The extra text goes into the configuration before the start. Settings that a test changes
  // afterwards in app reach the menus when the frame next updates its commands.
  void Make(const std::string& extra = std::string()) {
    Start(TestConfig(dir.path(), extra));
    frame = std::make_unique<CMainFrame>(app.get(), doc.get(), &icons, false);
  }
  // The frame was built on app and doc, so it goes before the base class cleans up.
  void TearDown() override {
    frame.reset();
    ShellTest::TearDown();
  }
  // The command numbers of a menu's items, 0 for a separator.
  static std::vector<int> Commands(const QMenu* menu) {
    std::vector<int> ids;
    // Hidden items are left out, so the result is what the user sees. An item that is visible but
    // disabled is still listed.
    for (QAction* a : menu->actions())
      if (a->isVisible()) ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    return ids;
  }
  QMenu* WindowMenu(int index) const { return frame->menuBar()->actions().at(index)->menu(); }

  // The frame keeps company with these icons by address; declared before it, they are destroyed
  // after it.
  TrayIcons icons;
  std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameTest, MenusHoldTheCommandsInOrderWithTheirTexts) {
  Make();
  EXPECT_EQ(Commands(WindowMenu(0)), (std::vector<int>{32780, 32781, 32774, 0, 57665}));
  EXPECT_EQ(Commands(WindowMenu(1)), (std::vector<int>{59392, 59393, 0, 32775}));
  EXPECT_EQ(Commands(WindowMenu(2)), (std::vector<int>{57664}));
  // The tray menu has one command that the window's menus lack, 32779, which opens the hidden
  // window.
  EXPECT_EQ(Commands(frame->trayMenu()), (std::vector<int>{32780, 32781, 32779, 32774, 0, 57665}));
  struct Row {
    int id;
    const char* text;
    const char* shortcut;
  } rows[] = {
      {32780, "Open &Browser", ""},
      {32781, "&Language...", ""},
      {32774, "&Configuration", "Ctrl+P"},
      {57665, "E&xit", ""},
      {59392, "&Toolbar", ""},
      {59393, "Status &Bar", ""},
      {32775, "Clear &View Window", "Ctrl+Y"},
      {57664, "&About RorAro...", "F1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    ASSERT_NE(frame->action(row.id), nullptr);
    EXPECT_EQ(frame->action(row.id)->text().toStdString(), row.text);
    EXPECT_EQ(frame->action(row.id)->shortcut().toString().toStdString(), row.shortcut);
  }
  // The tray has actions of its own under the same numbers, so a text may differ: 32781 has an
  // accelerator mark in the window's menu and none here.
  EXPECT_EQ(frame->trayAction(32781)->text().toStdString(), "Language...");
  EXPECT_EQ(frame->trayAction(32779)->text().toStdString(), "&Open");
  EXPECT_EQ(frame->action(32774)->statusTip().toStdString(), "Configure server properties");
  EXPECT_EQ(frame->action(32774)->toolTip().toStdString(), "Configuration");
  EXPECT_EQ(frame->trayAction(32779)->statusTip().toStdString(),
            "Open the hidden application window");
  // The toolbar: Configuration, Clear View Window and About, with gaps.
  auto* toolBar = frame->findChild<QToolBar*>("toolbar");
  ASSERT_NE(toolBar, nullptr);
  std::vector<int> buttons;
  for (QAction* a : toolBar->actions()) buttons.push_back(a->isSeparator() ? 0 : a->data().toInt());
  EXPECT_EQ(buttons, (std::vector<int>{32774, 0, 32775, 0, 57664}));
}

// An empty language list disables the language command but leaves it in the tray menu, while
// configuration and open vanish from there when their setting is 0. The second case therefore
// leaves 32780, 32781, a separator and 57665.
TEST_F(MainFrameTest, SettingsEnableCommandsAndRemoveTrayItems) {
  struct Case {
    int configMenu, statusMenu;
    const char* languageList;
    bool language, configuration, open;
  } cases[] = {
      {1, 1, "en|English", true, true, true},
      {0, 0, "en|English", true, false, false},
      {1, 0, "", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.configMenu << c.statusMenu << c.languageList);
    Make();
    app->configMenu = c.configMenu;
    app->statusMenu = c.statusMenu;
    app->languageList = c.languageList;
    // One call brings both sets of actions up to date, those of the window and those of the tray,
    // after the settings were changed behind the frame's back.
    frame->PrepareTrayMenu();
    EXPECT_EQ(frame->action(32781)->isEnabled(), c.language);
    EXPECT_EQ(frame->trayAction(32781)->isEnabled(), c.language);
    EXPECT_EQ(frame->action(32774)->isEnabled(), c.configuration);
    EXPECT_EQ(frame->trayAction(32774)->isVisible(), c.configuration);
    EXPECT_EQ(frame->trayAction(32779)->isVisible(), c.open);
    std::vector<int> expected = {32780, 32781};
    if (c.open) expected.push_back(32779);
    if (c.configuration) expected.push_back(32774);
    expected.insert(expected.end(), {0, 57665});
    EXPECT_EQ(Commands(frame->trayMenu()), expected);
    // A disabled command cannot be run by its accelerator or directly.
    prompts.ranDialogs.clear();
    // Called directly, past the disabled action, the handler has to check the setting itself.
    frame->OnConfiguration();
    EXPECT_EQ(prompts.ranDialogs.size(), c.configuration ? 1u : 0u);
    // The old frame must be gone before the next round's Make starts the application again.
    frame.reset();
  }
}

// With iconNotify 0 the image is 0 whatever the connections do. Any other value tried, 7 as well
// as 1, gives image 2 while active; idle with 1 gives image 1.
TEST_F(MainFrameTest, TrayImageFollowsIconNotifyAndConnections) {
  struct Case {
    int iconNotify;
    bool active;
    int image;
  } cases[] = {{0, false, 0}, {0, true, 0}, {1, false, 1}, {1, true, 2}, {7, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.iconNotify << c.active);
    EXPECT_EQ(TrayStateIcon(c.iconNotify, c.active), c.image);
  }
}

TEST_F(MainFrameTest, EveryRequestPlaysTheAlertOnlyWithSoundNotify) {
  Make();
  int played = 0;
  SetAlertSoundPlayer([&played] { ++played; });
  // The value 2 shows that the setting is compared with 1 and not just tested for nonzero. Two
  // requests give two sounds, so none is swallowed as a repeat.
  for (int sound : {1, 0, 2}) {
    SCOPED_TRACE(sound);
    played = 0;
    app->soundNotify = sound;
    frame->OnRequestStarted();
    frame->OnRequestStarted();
    EXPECT_EQ(played, sound == 1 ? 2 : 0);
  }
}

TEST_F(MainFrameTest, ClosingHidesWhileATrayExistsAndExitEndsTheProgram) {
  Make();
  // Starts from a known 0, so that the 1 found at the end must come from OnExit and not from
  // closing the window.
  app->exitAllowed = 0;
  frame->show();
  // close() returns false because the close is refused: the window is hidden instead, and the
  // timer keeps running behind it.
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->isHidden());
  EXPECT_TRUE(frame->timer().isActive());
  // Exit from the hidden window (the tray menu) stops the timer and ends
  // the program.
  frame->OnExit();
  EXPECT_EQ(app->exitAllowed, 1);
  EXPECT_FALSE(frame->timer().isActive());
}

TEST_F(MainFrameTest, OpenShowsTheWindowOnlyWithStatusMenu) {
  Make();
  app->statusMenu = 0;
  frame->OnOpen();
  EXPECT_TRUE(frame->isHidden());
  app->statusMenu = 1;
  frame->OnOpen();
  EXPECT_TRUE(frame->isVisible());
}

// The period is counted in seconds and the timer's interval in milliseconds, so a sanity of 5
// becomes 5000. Until a tick arrives while the server listens, the old 60 seconds stay in force.
TEST_F(MainFrameTest, TimerTakesAChangedSanityAtTheNextTick) {
  Make();
  EXPECT_EQ(frame->timer().interval(), 60000);
  app->sanity = 5;
  frame->OnTimer();  // not listening yet: nothing happens
  EXPECT_EQ(frame->timerPeriod(), 60);
  app->listening = 1;
  frame->OnTimer();
  EXPECT_EQ(frame->timerPeriod(), 5);
  EXPECT_EQ(frame->timer().interval(), 5000);
  EXPECT_TRUE(frame->timer().isActive());
}

TEST_F(MainFrameTest, AboutBoxNamesTheProgramWithItsVersionAndTheEngines) {
  Make();
  QString text;
  // Runs in place of showing the dialog. The text is copied here, while the dialog is sure to
  // exist, and the dialog is then answered as accepted.
  prompts.run = [&text](QDialog* d) {
    if (auto* label = d->findChild<QLabel*>("text")) text = label->text();
    return int(QDialog::Accepted);
  };
  frame->OnAbout();
  ASSERT_EQ(prompts.ranDialogs.size(), 1u);
  EXPECT_EQ(prompts.ranDialogs[0].toStdString(), "About RorAro");
  EXPECT_EQ(text.toStdString(),
            std::string("RorAro ") + kRorAroVersion +
                "\nA personal web server with full-text search and\nDorvexScript templates\n"
                "Full-text engine " +
                VdkEngineVersion());
  // The engine's version comes from the library in use, so just its name and major number are
  // fixed here.
  EXPECT_NE(text.indexOf(QLatin1String("(Xapian 1.")), -1);
}

TEST_F(MainFrameTest, ViewShowsLinesAsTheyAreWrittenNewestAtTheBottom) {
  // Make is not used, because a line must be written before the frame exists: the view has to pick
  // up earlier lines too.
  Start(TestConfig(dir.path()));
  doc->StatusMessage("before the window\n");
  frame = std::make_unique<CMainFrame>(app.get(), doc.get(), &icons, false);
  frame->resize(400, 300);
  frame->show();
  CWebView* view = frame->view(0);
  doc->StatusMessage("first\nsecond\n");
  doc->StatusMessage("third");  // not a line yet
  QApplication::processEvents();
  EXPECT_EQ(view->toPlainText().toStdString(), "before the window\nfirst\nsecond");
  EXPECT_TRUE(view->isReadOnly());
  EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
  // Clearing drops the finished lines at once but keeps the unfinished "third", which the next
  // message completes to "third ends".
  frame->OnClearView();
  EXPECT_TRUE(doc->StatusLines().empty());
  EXPECT_EQ(view->lineCount(), 0);
  doc->StatusMessage(" ends\nlater\n");
  QApplication::processEvents();
  EXPECT_EQ(view->toPlainText().toStdString(), "third ends\nlater");
  // The last thousand lines stay, and the view follows the newest.
  for (int i = 1; i <= 1200; ++i) doc->StatusPrintf("line %d\n", i);
  QApplication::processEvents();
  EXPECT_EQ(view->lineCount(), 1000);
  EXPECT_EQ(view->document()->lastBlock().text().toStdString(), "line 1200");
  EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
  // Scrolled up, it stays where the user put it.
  view->verticalScrollBar()->setValue(0);
  doc->StatusMessage("one more\n");
  QApplication::processEvents();
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

TEST_F(MainFrameTest, WhileTheServerCannotListenTheTitleSaysSoAndTheSheetIsReachable) {
  Make();
  app->configMenu = 0;
  // Needed because configMenu was set directly; the command is disabled from here on.
  frame->UpdateCommands();
  EXPECT_FALSE(frame->action(CMainFrame::kConfiguration)->isEnabled());
  // A failed listen overrides configMenu 0: otherwise the user could not reach the sheet where the
  // port is changed.
  Q_EMIT doc->listenFailed(QStringLiteral("RorAro cannot listen on port 8080: ..."));
  EXPECT_EQ(frame->windowTitle().toStdString(), "Not listening: port 8080 cannot be used - RorAro");
  EXPECT_TRUE(frame->action(CMainFrame::kConfiguration)->isEnabled());
  frame->PrepareTrayMenu();
  EXPECT_TRUE(frame->trayAction(CMainFrame::kConfiguration)->isVisible());
  EXPECT_TRUE(frame->trayAction(CMainFrame::kConfiguration)->isEnabled());
  // Once it listens, ConfigMenu rules again.
  app->listenPort = 4712;
  // The text passed in does not appear; the title is built from listenPort. The call also ends the
  // override, so configMenu 0 disables the command again.
  doc->SetTitle("ignored");
  EXPECT_EQ(frame->windowTitle().toStdString(), "Listening on port: 4712 - RorAro");
  EXPECT_FALSE(frame->action(CMainFrame::kConfiguration)->isEnabled());
}

TEST_F(MainFrameTest, TitleShowsTheListeningPort) {
  Make();
  app->listenPort = 4711;
  doc->SetTitle("ignored");
  EXPECT_EQ(frame->windowTitle().toStdString(), "Listening on port: 4711 - RorAro");
}

}  // namespace
