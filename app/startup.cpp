// The application object's start-up sequence, single-instance rule, browser
// start and exit.
#include <unistd.h>

#include <strings.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop.h"
#include "instance.h"
#include "interp.h"
#include "paths.h"
#include "settings_place.h"
#include "string_table.h"
#include "web_app.h"
#include "web_doc.h"

namespace {

// The command a running instance takes on its socket: Open Browser.
constexpr char kOpenBrowserCommand[] = "32780";

// How long a second start waits for a server that is still starting to name
// its port.
constexpr double kStartingWait = 5;
// How long a second start waits for the browser program to say whether it
// could open the page.
constexpr double kBrowserWait = 3;

// One instance per user and configuration file.
QString InstanceName(const std::string& configPath) {
  // The name depends on the path's text, not the file's content. Sixteen hex digits keep it short
  // and free of slashes: user 1000 gets "RorAro32-1000-" and those digits.
  QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(configPath), QCryptographicHash::Sha1)
          .toHex()
          .left(16);
  return QStringLiteral("RorAro32-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash));
}

}  // namespace

const char kRorAroVersion[] = RORARO_VERSION;

CWebApp::CWebApp() {
  SetDefaults();
}

CWebApp::~CWebApp() {
  doc_.reset();
  instanceServer_.reset();
  FreePageProto();
  res::UnloadLanguage();
}

void CWebApp::ShowMessage(const std::string& text) const {
  if (desktop) {
    desktop->ShowMessage(text);
    return;
  }
  // Without the desktop shell every start-up message goes to standard error.
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

bool CWebApp::ClaimSingleInstance() {
  const QString name = InstanceName(configPath);
  bool lockHeld = false;
  {
    QLocalSocket other;
    other.connectToServer(name);
    lockHeld = other.waitForConnected(1000);
  }
  // The running server is left alone: this start says where it is.
  runningPort_ = RunningInstancePort(configPath, lockHeld, kStartingWait);
  if (lockHeld || runningPort_ > 0) return false;
  QLocalServer::removeServer(name);  // a file left by an instance that died
  instanceServer_ = std::make_unique<QLocalServer>();
  instanceServer_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!instanceServer_->listen(name)) return true;  // serve anyway, just alone
  QObject::connect(instanceServer_.get(), &QLocalServer::newConnection, [this] {
    while (QLocalSocket* peer = instanceServer_->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
        while (peer->canReadLine()) {
          if (peer->readLine().trimmed() == kOpenBrowserCommand) OpenBrowser(htmlOpen);
        }
      });
    }
  });
  return true;
}

bool CWebApp::InitInstance(const std::vector<std::string>& args, int* exitCode) {
  *exitCode = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (strcasecmp(args[i].c_str(), "-quiet") == 0) quiet = true;
    if (args[i] == "-headless") {
      headless = true;
      desktop = nullptr;
    }
    if (args[i] == "-config") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "roraro: -config needs a file name\n");
        *exitCode = 2;
        return false;
      }
      configOverride = args[++i];
    }
  }
  programFolder = ExecutableFolder();
  if (!configOverride.empty()) configOverride = MakeAbsolute(configOverride);
  const SettingsPlace place = FindSettingsPlace(programFolder, configOverride);
  configPath = place.configPath;
  // Relative paths of the settings and of the pages are taken from the
  // settings' folder, wherever the program was started from (the autostart
  // entry, the menu, a shell in another folder).
  workFolder = place.workFolder;
  if (chdir(workFolder.c_str()) != 0)
    std::fprintf(stderr, "roraro: cannot change to %s: %s\n", workFolder.c_str(),
                 std::strerror(errno));
  if (!place.note.empty()) std::fprintf(stderr, "roraro: %s\n", place.note.c_str());

  if (!ClaimSingleInstance()) {
    AnnounceRunningInstance();
    *exitCode = 0;
    return false;
  }

  SelectRegistryBranch(SettingString("Server", "RegistryKey"));
  language = SettingString("Server", "Language");
  const std::string folders[] = {programFolder, programFolder + "/../share/roraro"};
  res::LoadLanguage(language, folders, 2);

  LoadSettings();

  if (desktop) {
    // With a notification area the window starts hidden and closing it
    // only hides it; without one, closing the window ends the program.
    if (desktop->LoadIcons(this)) exitAllowed = 0;
    desktop->Welcome(this);
  }

  doc_ = std::make_unique<CWebDoc>(this);
  QObject::connect(doc_.get(), &CWebDoc::closed, [] { QCoreApplication::quit(); });
  if (desktop && !desktop->CreateMainWindow(this, doc_.get())) {
    doc_.reset();
    return false;
  }
  if (!doc_->OnNewDocument()) {
    doc_.reset();
    return false;
  }
  *exitCode = 0;
  return true;
}

void CWebApp::OpenBrowser(const std::string& page) {
  // Before the server listens (it could not use its port) there is no page.
  if (listenPort <= 0) return;
  StartBrowser(browser, LocalUrl(listenPort, page));
}

void CWebApp::AnnounceRunningInstance() {
  if (runningPort_ <= 0) {
    std::fprintf(stdout, "RorAro is already running\n");
    std::fflush(stdout);
    return;
  }
  std::fprintf(stdout, "RorAro is already running at %s\n", LocalUrl(runningPort_, "").c_str());
  std::fflush(stdout);
  if (quiet) return;
  SelectRegistryBranch(SettingString("Server", "RegistryKey"));
  const std::string program = SettingString("HTML", "Browser");
  const std::string page = SettingString("HTML", "Open");
  StartBrowser(program, LocalUrl(runningPort_, page), kBrowserWait);
}

void CWebApp::Exit() {
  exitAllowed = 1;
  if (doc_) doc_->OnCloseDocument();
  QCoreApplication::quit();
}
