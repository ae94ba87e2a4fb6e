/*
 * Runs the application's real start-up, InitInstance, against a desktop that records the steps
 * asked of it instead of showing anything. Run writes the configuration, creates a fresh
 * application and passes the command line; the tests then compare the recorded steps, the exit
 * code and the flags left in the application. The base fixture's Start is not used, because
 * InitInstance has to load the settings itself.
 */
#include <QTcpServer>

#include "desktop.h"
#include "shell_fixture.h"

namespace {

// Notes the start-up steps the application object asks of the shell.
class FakeDesktop : public DesktopShell {
 public:
  std::vector<std::string> steps;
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
};

class StartupTest : public ShellTest {
 protected:
  bool Run(const std::string& config, FakeDesktop* desktop, int* exitCode) {
    dir.Write("roraro.cfg", config);
    app = std::make_unique<CWebApp>();
    app->headless = false;
    app->desktop = desktop;
    return app->InitInstance({"-quiet", "-config", dir.File("roraro.cfg")}, exitCode);
  }
  std::string PortConfig(int port) {
    std::string config = TestConfig(dir.path());
    // 15 is the length of "PortNumber=8080", so the key and its value are replaced together.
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
    // Port 0 asks the system for a free port, so the test does not depend on a fixed one.
    ASSERT_TRUE(Run(PortConfig(0), &desktop, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(desktop.steps, (std::vector<std::string>{"icons", "welcome", "window"}));
    EXPECT_EQ(app->exitAllowed, c.exitAllowed);
    EXPECT_EQ(app->listening, 1);
    // Ends this round's application while the desktop it points to still exists.
    app.reset();
  }
}

TEST_F(StartupTest, PortInUseIsAMessageBoxAndEndsTheStart) {
  QTcpServer taken;
  // The socket stays open during Run, so the server cannot bind the same port.
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  FakeDesktop desktop;
  int exitCode = -1;
  EXPECT_FALSE(Run(PortConfig(taken.serverPort()), &desktop, &exitCode));
  EXPECT_EQ(exitCode, 1);
  // back() on an empty vector is undefined, so the test stops here if no step was recorded.
  ASSERT_FALSE(desktop.steps.empty());
  EXPECT_EQ(desktop.steps.back(), "message: Given TCP port is already used.");
}

TEST_F(StartupTest, HeadlessSwitchLeavesTheShellOut) {
  FakeDesktop desktop;
  dir.Write("roraro.cfg", PortConfig(0));
  app = std::make_unique<CWebApp>();
  app->headless = false;
  app->desktop = &desktop;
  int exitCode = -1;
  // headless was set to false above, so finding it true afterwards proves that the switch did it.
  ASSERT_TRUE(
      app->InitInstance({"-quiet", "-headless", "-config", dir.File("roraro.cfg")}, &exitCode));
  EXPECT_TRUE(desktop.steps.empty());
  EXPECT_TRUE(app->headless);
  EXPECT_EQ(app->exitAllowed, 1);
}

}  // namespace
