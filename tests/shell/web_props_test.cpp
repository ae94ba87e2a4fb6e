/*
 * Drives the configuration sheet the way a user would, but with the answers scripted. A test
 * builds an application on a temporary folder, edits controls found by their object names, presses
 * OK or cancels, and then compares the application's fields, the stored settings and the recorded
 * prompts. Values travel from the application into the sheet through FillSheet and come back
 * through ApplySheet, so a test that presses OK again refills or rebuilds the sheet first. The
 * last two tests need no application: they check the text of the autostart command line and of the
 * file dialog filters.
 */
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>

#include "autostart.h"
#include "interp.h"
#include "main_frame.h"
#include "shell_fixture.h"
#include "web_props.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// search in the caller and not as a crash.
std::string ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Holds one main frame and one sheet on top of the base fixture's application and document. The
// sheet is driven directly and need not be shown, and what the program would tell the user is
// looked up in prompts.
class WebPropsTest : public ShellTest {
 protected:
  // Start comes first because the frame and FillSheet both take the application pointer. Tests
  // with a table of cases call this once for each row, so that no row sees the edits of the row
  // before.
  void Make() {
    Start(TestConfig(dir.path()));
    frame = std::make_unique<CMainFrame>(app.get(), doc.get(), &icons, false);
    sheet = std::make_unique<CWebProps>();
    FillSheet(sheet.get(), app.get(), &icons);
  }
  void TearDown() override {
    // The sheet and the frame go before the base fixture cleans up, because the frame was built
    // with pointers to the application and the document.
    sheet.reset();
    frame.reset();
    ShellTest::TearDown();
  }
  // The search is limited to one page because ids repeat between pages: "1005" is the template
  // folder on the html page and the log file on the logging page. A missing field is reported with
  // its id, and the null pointer is still returned.
  QLineEdit* Edit(QWidget* page, const char* id) {
    auto* edit = page->findChild<QLineEdit*>(id);
    EXPECT_NE(edit, nullptr) << id;
    return edit;
  }
  // OK as the user presses it; true when the sheet closed.
  bool PressOk() {
    sheet->accept();
    // accept() can refuse and leave the sheet open when a field is bad. Nothing may be applied
    // then, so the result is checked before ApplySheet copies values into the application.
    if (sheet->result() != QDialog::Accepted) return false;
    ApplySheet(*sheet, app.get(), doc.get(), frame.get());
    // Delivers events that are still queued after applying, so that the checks which follow see
    // their effect.
    QCoreApplication::processEvents();
    return true;
  }

  TrayIcons icons;
  std::unique_ptr<CMainFrame> frame;
  std::unique_ptr<CWebProps> sheet;
};

TEST_F(WebPropsTest, PagesAndControlsAreThoseOfTheSheet) {
  Make();
  EXPECT_EQ(sheet->windowTitle().toStdString(), "Server Configuration");
  const char* tabs[] = {"Server", "Files", "Logging", "Status", "Alerts"};
  ASSERT_EQ(sheet->tabs()->count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sheet->tabs()->tabText(i).toStdString(), tabs[i]);
  EXPECT_EQ(Edit(&sheet->server, "1000")->text().toStdString(), "8080");
  EXPECT_EQ(Edit(&sheet->server, "1001")->text().toStdString(), "600");
  EXPECT_EQ(Edit(&sheet->server, "1002")->text().toStdString(), "10");
  EXPECT_EQ(Edit(&sheet->html, "1003")->text().toStdString(), dir.File("html"));
  EXPECT_EQ(Edit(&sheet->html, "1005")->text().toStdString(), dir.File("templates"));
  EXPECT_EQ(Edit(&sheet->html, "1004")->text().toStdString(), "splash.hts");
  EXPECT_EQ(Edit(&sheet->logging, "1005")->text().toStdString(), dir.File("access.log"));
}

TEST_F(WebPropsTest, ChangedPortIsToldOnceStoredAndTheListenerKeepsItsPort) {
  Make();
  // These two fields are set by hand to pose as a server already listening on 8080; no socket is
  // opened here. That is the state in which a new port is stored as 9090 while listenPort stays at
  // 8080 until a restart.
  app->listenPort = 8080;
  app->listening = 1;
  Edit(&sheet->server, "1000")->setText("9090");
  ASSERT_TRUE(PressOk());
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text.toStdString(),
            "Service port has changed.\nServer restart is required.");
  EXPECT_EQ(app->portNumber, 9090);
  EXPECT_EQ(app->listenPort, 8080);
  EXPECT_EQ(Stored("Server", "PortNumber"), "9090");
  // OK again without a change tells nothing.
  FillSheet(sheet.get(), app.get(), &icons);
  ASSERT_TRUE(PressOk());
  EXPECT_EQ(prompts.messages.size(), 1u);
}

TEST_F(WebPropsTest, AServerThatCouldNotListenTriesTheNewPortAtOnce) {
  Make();
  // Listening on port 0 lets the system pick a free port. The socket stays open until the test
  // ends, so that port is certain to be taken when the sheet asks for it.
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  ASSERT_EQ(app->listening, 0);  // as after a start on a port that was taken
  // Another taken port: a warning with the reason, still not listening.
  Edit(&sheet->server, "1000")->setText(QString::number(taken.serverPort()));
  ASSERT_TRUE(PressOk());
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.warnings, 1);
  EXPECT_EQ(prompts.messages[0].text.toStdString(),
            "RorAro cannot listen on port " + std::to_string(taken.serverPort()) +
                ": address already in use (another program listens on it).");
  EXPECT_EQ(app->listening, 0);
  // Port 0: the server listens now, and no restart is asked for.
  prompts.messages.clear();
  FillSheet(sheet.get(), app.get(), &icons);
  Edit(&sheet->server, "1000")->setText("0");
  ASSERT_TRUE(PressOk());
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(app->listening, 1);
  // With port 0 the setting and the real port differ: "0" is what gets stored, while listenPort
  // holds the number the system gave, and the window title shows the latter.
  EXPECT_GT(app->listenPort, 0);
  EXPECT_EQ(Stored("Server", "PortNumber"), "0");
  EXPECT_EQ(frame->windowTitle().toStdString(),
            "Listening on port: " + std::to_string(app->listenPort) + " - RorAro");
}

// Each row puts one bad text into one field and expects the message for that field alone. The rows
// cover trailing letters, a fraction, an empty field, values just below and far above a range, and
// 99999999999, which does not fit in 32 bits and must be refused, not wrapped into some smaller
// number.
TEST_F(WebPropsTest, NumbersOutsideTheirRangeKeepTheSheetOpenOnTheirField) {
  struct Case {
    const char* id;
    const char* text;
    const char* message;
  } cases[] = {
      {"1000", "80x", "HTTP Port: Please enter a number from 0 to 65535."},
      {"1000", "99999", "HTTP Port: Please enter a number from 0 to 65535."},
      {"1000", "-1", "HTTP Port: Please enter a number from 0 to 65535."},
      {"1000", "1.5", "HTTP Port: Please enter a number from 0 to 65535."},
      {"1001", "", "Idle Disonnect Timeout: Please enter a number from 1 to 86400."},
      {"1001", "0", "Idle Disonnect Timeout: Please enter a number from 1 to 86400."},
      {"1002", "99999999999", "Max Number of Connects: Please enter a number from 1 to 10000."},
      {"1002", "-3", "Max Number of Connects: Please enter a number from 1 to 10000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.text);
    Make();
    prompts.messages.clear();
    // Starts on the last tab, so that finding tab 0 current afterwards proves the sheet turned to
    // the page with the bad field.
    sheet->tabs()->setCurrentIndex(4);
    Edit(&sheet->server, "1001")->setText("30");  // taken only when all three are good
    Edit(&sheet->server, c.id)->setText(c.text);
    EXPECT_FALSE(PressOk());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text.toStdString(), c.message);
    EXPECT_EQ(sheet->tabs()->currentIndex(), 0);
    // The 30 typed above is valid by itself, yet it must not reach the page's member while another
    // field is bad. In the rows for "1001" the bad text has replaced it.
    EXPECT_EQ(sheet->server.timeout, app->timeout);
    EXPECT_EQ(app->portNumber, 8080);
    EXPECT_EQ(Stored("Server", "PortNumber"), "8080");
  }
  // Blanks around a number are allowed; the ends of the ranges are numbers.
  Make();
  Edit(&sheet->server, "1000")->setText(" 0 ");
  Edit(&sheet->server, "1002")->setText("10000");
  EXPECT_TRUE(PressOk());
  EXPECT_EQ(app->portNumber, 0);
  EXPECT_EQ(app->maxClients, 10000);
  // The port field says what 0 means.
  auto* hint = sheet->server.findChild<QLabel*>("portHint");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text().toStdString(), "0: any free port");
}

TEST_F(WebPropsTest, CancelAfterEditingEveryPageChangesNothing) {
  Make();
  // The whole file is kept as text, so that any rewritten setting shows up, not just the ones
  // edited below.
  const std::string before = dir.Read("roraro.cfg");
  Edit(&sheet->server, "1000")->setText("1");
  Edit(&sheet->html, "1003")->setText("/elsewhere");
  Edit(&sheet->logging, "1005")->setText("/elsewhere.log");
  prompts.run = [](QDialog* d) {
    d->reject();
    return d->result();
  };
  frame->OnConfiguration();  // the frame's own sheet, cancelled
  sheet->reject();
  EXPECT_EQ(app->portNumber, 8080);
  EXPECT_EQ(app->htmlBox, dir.File("html"));
  EXPECT_EQ(dir.Read("roraro.cfg"), before);
}

// The prototype's folder must end in a separator, while templateBox keeps the text as typed. So
// "/srv/tpl" gives "/srv/tpl/", and a text already ending in a slash or a backslash gets nothing
// added.
TEST_F(WebPropsTest, TemplateFolderBecomesThePrototypeFolderAtOnce) {
  struct Case {
    const char* folder;
    const char* templDir;
  } cases[] = {{"/srv/tpl", "/srv/tpl/"}, {"/srv/tpl/", "/srv/tpl/"}, {"C:\\tpl\\", "C:\\tpl\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Make();
    Edit(&sheet->html, "1005")->setText(c.folder);
    ASSERT_TRUE(PressOk());
    ASSERT_NE(app->pageProto, nullptr);
    EXPECT_STREQ(app->pageProto->templDir, c.templDir);
    EXPECT_EQ(app->templateBox, c.folder);
  }
}

TEST_F(WebPropsTest, ChangedLoggingReopensTheAccessLogEachTime) {
  Make();
  EXPECT_FALSE(doc->accessLogOpen());
  sheet->logging.findChild<QCheckBox*>("1038")->setChecked(true);
  ASSERT_TRUE(PressOk());
  EXPECT_TRUE(doc->accessLogOpen());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.File("access.log"))));
  // Another file name opens that file.
  FillSheet(sheet.get(), app.get(), &icons);
  Edit(&sheet->logging, "1005")->setText(QString::fromStdString(dir.File("other.log")));
  ASSERT_TRUE(PressOk());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.File("other.log"))));
  // Off closes it.
  FillSheet(sheet.get(), app.get(), &icons);
  sheet->logging.findChild<QCheckBox*>("1038")->setChecked(false);
  ASSERT_TRUE(PressOk());
  EXPECT_FALSE(doc->accessLogOpen());
  EXPECT_EQ(Stored("Logging", "Enable"), "0");
  EXPECT_EQ(Stored("Logging", "LogFile"), dir.File("other.log"));
}

TEST_F(WebPropsTest, BrowseSetsFolderAndDefaultFileOrNothingWhenCancelled) {
  Make();
  // The chosen path is cut after its last slash: "site/start.htm" puts "site/" into the folder
  // field and "start.htm" into the file field. Button 1006 does the same with the template folder,
  // and both buttons write the name into field "1004".
  prompts.fileAnswer = QString::fromStdString(dir.File("site/start.htm"));
  sheet->html.OnBrowse(1002);
  EXPECT_EQ(Edit(&sheet->html, "1003")->text().toStdString(), dir.File("site") + "/");
  EXPECT_EQ(Edit(&sheet->html, "1004")->text().toStdString(), "start.htm");
  ASSERT_EQ(prompts.fileRequests.size(), 1);
  // A request is recorded as title, start folder, suggested name, filter and default suffix,
  // joined by bars. The folder and name come from the fields as they stood before the answer.
  EXPECT_EQ(prompts.fileRequests[0].toStdString(),
            "Default HTML File Select|" + dir.File("html") +
                "|splash.hts|HTML Files (*.htm*);;Template Files (*.hts);;All Files (*)|html");
  prompts.fileAnswer = QString::fromStdString(dir.File("tpl/page.hts"));
  sheet->html.OnBrowse(1006);
  EXPECT_EQ(Edit(&sheet->html, "1005")->text().toStdString(), dir.File("tpl") + "/");
  EXPECT_EQ(Edit(&sheet->html, "1004")->text().toStdString(), "page.hts");
  // An empty answer stands for a cancelled file dialog, so the folder chosen earlier has to stay.
  prompts.fileAnswer.clear();
  sheet->html.OnBrowse(1002);
  EXPECT_EQ(Edit(&sheet->html, "1003")->text().toStdString(), dir.File("site") + "/");

  prompts.fileAnswer = QString::fromStdString(dir.File("logs/new.log"));
  sheet->logging.OnBrowse();
  EXPECT_EQ(Edit(&sheet->logging, "1005")->text().toStdString(), dir.File("logs/new.log"));
  // The log page has a single field for the full path, so the dialog's start folder and suggested
  // name are split from it, while the answer goes back whole.
  EXPECT_EQ(prompts.fileRequests.back().toStdString(),
            "Log File Select|" + dir.path() + "|access.log|Log Files (*.log);;All Files (*)|log");
}

TEST_F(WebPropsTest, DefaultsButtonRestoresTheThreeServerNumbers) {
  Make();
  Edit(&sheet->server, "1000")->setText("1");
  Edit(&sheet->server, "1001")->setText("2");
  Edit(&sheet->server, "1002")->setText("3");
  sheet->server.findChild<QPushButton*>("1010")->click();
  // The default port is 0, not the 8080 that the test configuration started with, so the button
  // does not simply reload the stored settings.
  EXPECT_EQ(Edit(&sheet->server, "1000")->text().toStdString(), "0");
  EXPECT_EQ(Edit(&sheet->server, "1001")->text().toStdString(), "600");
  EXPECT_EQ(Edit(&sheet->server, "1002")->text().toStdString(), "10");
}

TEST_F(WebPropsTest, AlertAndStatusFlagsAreStored) {
  Make();
  // Two boxes are cleared and two ticked, so that flags are seen to be stored in both directions.
  sheet->alert.findChild<QCheckBox*>("1017")->setChecked(false);
  sheet->alert.findChild<QCheckBox*>("1022")->setChecked(false);
  sheet->status.findChild<QCheckBox*>("1041")->setChecked(true);
  sheet->status.findChild<QCheckBox*>("1040")->setChecked(true);
  ASSERT_TRUE(PressOk());
  EXPECT_EQ(app->iconNotify, 0);
  EXPECT_EQ(app->soundNotify, 0);
  EXPECT_EQ(app->statusDebug, 1);
  EXPECT_EQ(app->statusClientName, 1);
  EXPECT_EQ(Stored("Alert", "IconNotify"), "0");
  EXPECT_EQ(Stored("Status", "Debug"), "1");
  // The icon turns plain at the next re-synchronisation.
  frame->SetTrayState(true);
  // With iconNotify at 0 the icon index stays 0 even though the state passed is true.
  EXPECT_EQ(TrayStateIcon(app->iconNotify, true), 0);
}

TEST_F(WebPropsTest, AutostartEntryIsWrittenAndRemoved) {
  Make();
  sheet->server.findChild<QCheckBox*>("autostart")->setChecked(true);
  ASSERT_TRUE(PressOk());
  ASSERT_TRUE(AutostartEnabled());
  const std::string entry = ReadFile(AutostartPath());
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find(" -quiet -config "), std::string::npos);
  FillSheet(sheet.get(), app.get(), &icons);
  // The refilled sheet has to show the box ticked, otherwise the next OK would remove the entry
  // unasked.
  EXPECT_TRUE(sheet->server.findChild<QCheckBox*>("autostart")->isChecked());
  sheet->server.findChild<QCheckBox*>("autostart")->setChecked(false);
  ASSERT_TRUE(PressOk());
  EXPECT_FALSE(QFile::exists(AutostartPath()));
}

// A space puts the whole argument in double quotes, and a percent sign is doubled because a single
// one starts a field code. Inside quotes $ and " need a backslash, which is itself escaped once
// more as part of a desktop entry string, so two backslashes stand before each in the file. An
// empty config path leaves out -config altogether.
TEST(AutostartExecLine, ArgumentsAreQuotedByTheDesktopEntryRules) {
  struct Case {
    const char* program;
    const char* config;
    const char* line;
  } cases[] = {
      {"/usr/bin/roraro", "", "/usr/bin/roraro -quiet"},
      {"/opt/my apps/roraro", "", "\"/opt/my apps/roraro\" -quiet"},
      {"/usr/bin/roraro", "/home/u/100%.cfg", "/usr/bin/roraro -quiet -config /home/u/100%%.cfg"},
      {"/usr/bin/roraro", "/a/$x\"y.cfg",
       "/usr/bin/roraro -quiet -config \"/a/\\\\$x\\\\\"y.cfg\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(AutostartExecLine(c.program, c.config).toStdString(), c.line);
  }
}

// The input is a list of name and pattern pairs separated by bars. Semicolons between patterns
// become spaces and a trailing one is dropped, so "*.a;*.b;" gives "(*.a *.b)". The pattern "*.*"
// becomes "*", which also matches names without a dot.
TEST(QtFileFilter, PairsBecomeQtFilters) {
  EXPECT_EQ(QtFileFilter("Log Files|*.log;|All Files|*.*||").toStdString(),
            "Log Files (*.log);;All Files (*)");
  EXPECT_EQ(QtFileFilter("A|*.a;*.b;|").toStdString(), "A (*.a *.b)");
  EXPECT_EQ(QtFileFilter("").toStdString(), "");
}

}  // namespace
