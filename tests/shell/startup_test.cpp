/*
 * Starts the application object through InitInstance with a desktop that records its calls, then
 * compares the recorded steps with the application's fields. Run writes the configuration, makes a
 * fresh application and hands it the desktop before the start. The loops drop the application at
 * the end of each round, before their local desktop goes.
 */
#include <QTcpServer>

#include "desktop.h"
#include "shell_fixture.h"

namespace {

// Notes the start-up steps the application object asks of the shell.
class FakeDesktop : public DesktopShell {
 public:
  std::vector<std::string> steps;
  // The answer of LoadIcons. With true the start-up leaves exitAllowed at 0, with false at 1.
  bool tray = true;
  CWebApp* app = nullptr;
  bool LoadIcons(CWebApp*) override {
    steps.push_back("icons");
    return tray;
  }
  void Welcome(CWebApp*) override { steps.push_back("welcome"); }
  bool CreateMainWindow(CWebApp* a, CWebDoc*) override {
    // The window comes before the server listens.
    steps.push_back(a->listening ? "window after listening" : "window");
    return true;
  }
  void ShowMessage(const std::string& text) override { steps.push_back("message: " + text); }
  void ShowWarning(const std::string& text) override { steps.push_back("warning: " + text); }
};

class StartupTest : public ShellTest {
 protected:
  // Callers preset `exitCode` to -1, so a 0 afterwards shows that InitInstance wrote it.
  bool Run(const std::string& config, FakeDesktop* desktop, int* exitCode) {
    dir.Write("roraro.cfg", config);
    app = std::make_unique<CWebApp>();
    app->headless = false;
    app->desktop = desktop;
    return app->InitInstance({"-quiet", "-config", dir.File("roraro.cfg")}, exitCode);
  }
  std::string PortConfig(int port) {
    std::string config = TestConfig(dir.path());
    // 15 is the length of "PortNumber=8080"; the rest of the line stays, so port 0 gives
    // "PortNumber=0". The text must be present, or replace throws.
    config.replace(config.find("PortNumber=8080"), 15, "PortNumber=" + std::to_string(port));
    return config;
  }
};

TEST_F(StartupTest, DesktopStepsRunInOrderAndATrayKeepsTheProgramOnClose) {
  struct Case {
    bool tray;
    int exitAllowed;
  } cases[] = {{true, 0}, {false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tray);
    FakeDesktop desktop;
    desktop.tray = c.tray;
    int exitCode = -1;
    ASSERT_TRUE(Run(PortConfig(0), &desktop, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(desktop.steps, (std::vector<std::string>{"icons", "welcome", "window"}));
    EXPECT_EQ(app->exitAllowed, c.exitAllowed);
    EXPECT_EQ(app->listening, 1);
    app.reset();
  }
}

TEST_F(StartupTest, APortThatCannotBeUsedIsAWarningAndTheProgramStays) {
  QTcpServer taken;
  // Port 0 lets the system pick a free port. `taken` holds it until the test ends, so the first
  // case finds it in use.
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  const std::string port = std::to_string(taken.serverPort());
  struct Case {
    std::string port;
    std::string reason;
  } cases[] = {
      {port, "address already in use (another program listens on it)"},
      {"99999", "not a port number (0 to 65535)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    FakeDesktop desktop;
    int exitCode = -1;
    EXPECT_TRUE(Run(PortConfig(std::stoi(c.port)), &desktop, &exitCode));
    EXPECT_EQ(exitCode, 0);
    const std::string line = "RorAro cannot listen on port " + c.port + ": " + c.reason + ".";
    ASSERT_FALSE(desktop.steps.empty());
    // rfind from position 0 compares only the beginning, which leaves the rest of the hint free to
    // change.
    EXPECT_EQ(desktop.steps.back().rfind("warning: " + line + "\n\nChoose another port", 0), 0u)
        << desktop.steps.back();
    EXPECT_EQ(app->listening, 0);
    ASSERT_NE(app->document(), nullptr);
    EXPECT_EQ(app->document()->listenError(), line);
    // The port mended, the server listens without a restart.
    app->portNumber = 0;
    EXPECT_TRUE(app->document()->StartListening());
    EXPECT_EQ(app->listening, 1);
    EXPECT_TRUE(app->document()->listenError().empty());
    app.reset();
  }
}

TEST_F(StartupTest, HeadlessSwitchLeavesTheShellOut) {
  FakeDesktop desktop;
  dir.Write("roraro.cfg", PortConfig(0));
  app = std::make_unique<CWebApp>();
  // Set to false first, so that the true expected below can only come from the switch.
  app->headless = false;
  app->desktop = &desktop;
  int exitCode = -1;
  ASSERT_TRUE(
      app->InitInstance({"-quiet", "-headless", "-config", dir.File("roraro.cfg")}, &exitCode));
  EXPECT_TRUE(desktop.steps.empty());
  EXPECT_TRUE(app->headless);
  EXPECT_EQ(app->exitAllowed, 1);
}

}  // namespace
