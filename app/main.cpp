// roraro [-quiet] [-headless] [-config FILE]: the server.
#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "desktop_shell.h"
#include "vdk.h"
#include "web_app.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  char byte = 1;
  ssize_t ignored = write(gSignalPipe[1], &byte, 1);
  (void)ignored;
}

// Windows only when asked for (no -headless) and a display is there to show
// them; otherwise the server runs exactly as a headless service.
bool WantsDesktop(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "-headless") return false;
  return DisplayAvailable();
}

constexpr char kUsage[] =
    "Usage: roraro [-quiet] [-headless] [-config FILE]\n"
    "A personal web server on 127.0.0.1 with full-text search and DorvexScript pages.\n"
    "\n"
    "  -quiet        do not open the browser on the start page\n"
    "  -headless     no windows, tray icon or dialogs; status lines go to standard error\n"
    "  -config FILE  read the settings from FILE instead of roraro.cfg beside the program\n"
    "                (an installed copy: $XDG_CONFIG_HOME/roraro/roraro.cfg)\n"
    "  --version     print the version and exit\n"
    "  --help        print this help and exit\n"
    "\n"
    "Relative paths in the settings are taken from the settings file's folder.\n"
    "Exit status: 0 after a clean shutdown (Exit, SIGTERM, SIGINT), 1 when the start\n"
    "failed (the port cannot be used, the settings cannot be read), 2 for bad usage.\n"
    "See roraro(1).\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--version") {
      std::printf("roraro %s\nfull-text engine %s\n", kRorAroVersion, VdkEngineVersion());
      return 0;
    }
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // One heap for every thread. An indexing run's thread would otherwise get
  // a heap of its own, and the allocator returns the free top of such a heap
  // only now and then: after each run the server kept megabytes it no longer
  // used. In one heap, the trim after an idle sweep hands all of it back.
  // (Page threads get heaps of their own: CWebDoc::OnNewDocument.)
  mallopt(M_ARENA_MAX, 1);
  // Peers that go away must give write errors, not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  const bool desktopMode = WantsDesktop(args);
  std::unique_ptr<QCoreApplication> qappOwner;
  if (desktopMode)
    qappOwner = std::make_unique<QApplication>(argc, argv);
  else
    qappOwner = std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication& qapp = *qappOwner;
  // The windows of the shell show the document; they are taken down first,
  // once the event loop has ended.
  std::unique_ptr<CDesktopShell> shell;
  if (desktopMode) shell = std::make_unique<CDesktopShell>();
  CWebApp app;
  if (shell) {
    app.headless = false;
    app.desktop = shell.get();
  }
  int exitCode = 0;
  if (!app.InitInstance(args, &exitCode)) return exitCode;

  // SIGTERM and SIGINT shut the server down from the event loop.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) == 0) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &qapp);
    QObject::connect(notifier, &QSocketNotifier::activated, [&app] { app.Exit(); });
  }
  const int status = qapp.exec();
  app.desktop = nullptr;
  shell.reset();
  return status;
}
