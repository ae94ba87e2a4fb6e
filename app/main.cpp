// roraro [-quiet] [-headless] [-config FILE]: the server.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <string>
#include <vector>

#include "web_app.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  char byte = 1;
  ssize_t ignored = write(gSignalPipe[1], &byte, 1);
  (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Peers that go away must give write errors, not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  QCoreApplication qapp(argc, argv);
  CWebApp app;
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
  return qapp.exec();
}
