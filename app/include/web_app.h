// The application object: every setting of the program, the locations it
// works from, the interpreter prototype record, and the start-up sequence.
// One instance lives for the whole process; the main thread owns
// it, the engine start thread only reads it.
#ifndef RORARO_APP_WEB_APP_H
#define RORARO_APP_WEB_APP_H

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "interp.h"

struct GlobalData;
class CWebDoc;
class CWebApp;
class DesktopShell;
class QLocalServer;

// One setting of the stores: where it lives, its kind, its default (as the
// stores would hold it), its bounds, and the member of CWebApp that holds its
// value. kSettings lists them all, the engine's and the modules' keys too
// (rows without a member, read where they are used through SettingInt and
// SettingString); LoadSettings, SaveSettings, the configuration sheet and the
// tests iterate it, so that a key, its default and its bounds are written
// once. A row with `slots` stands for the numbered keys key1, key2, ...
enum class SettingKind {
  kInt,   // a decimal number
  kText,  // a text
  kPath,  // a text made absolute against the current directory when loaded
};
struct SettingRow {
  const char* section;
  const char* key;
  SettingKind kind;
  const char* def;
  int CWebApp::*number;        // kInt
  std::string CWebApp::*text;  // kText, kPath
  bool saved;                  // written back by SaveSettings (the configuration sheet's keys)
  // kInt: a value read or taken from the sheet is clamped into [min, max].
  int min = INT_MIN;
  int max = INT_MAX;
  bool slots = false;  // numbered keys: key<i> for i = 1, 2, ...
};
extern const SettingRow kSettings[];
extern const size_t kSettingCount;
// The row of section/key (compared without regard to case; "Name3" finds the
// slots row "Name"), or null.
const SettingRow* FindSetting(const char* section, const char* key);
// value clamped into the row's bounds.
int ClampSetting(const SettingRow& row, int value);

class CWebApp {
 public:
  CWebApp();
  ~CWebApp();
  CWebApp(const CWebApp&) = delete;
  CWebApp& operator=(const CWebApp&) = delete;

  // --- Settings access ---------------------------------------------------
  // The per-user store (an INI file under the user's configuration folder)
  // first, then the configuration file. The per-user store is consulted only
  // once SelectRegistryBranch has chosen it.
  int ReadSettingInt(const char* section, const char* key, int def) const;
  std::string ReadSettingString(const char* section, const char* key, const char* def) const;
  // Write only when the value differs from what the stores give (texts
  // compared without regard to letter case); non-zero on success, also when
  // nothing had to be written.
  int WriteSettingInt(const char* section, const char* key, int value);
  // A setting of kSettings read from the stores with its row's default and
  // bounds; 0 or "" for a key that has no row.
  int SettingInt(const char* section, const char* key) const;
  std::string SettingString(const char* section, const char* key) const;
  int WriteSettingString(const char* section, const char* key, const char* value);

  // Chooses <config home>/<registryKey>/RorAro.ini as the per-user store.
  void SelectRegistryBranch(const std::string& registryKey);
  const std::string& userStorePath() const { return userStore_; }

  // Reads every setting of kSettings into its member and builds pageProto
  // anew.
  void LoadSettings();
  // Makes templateBox, with a "/" behind it, the template folder of
  // pageProto (kept as it was when memory runs out).
  void ApplyTemplateBox();
  // Writes the members of the saved rows of kSettings through the Write*
  // functions (so only changed values are written).
  void SaveSettings();
  // Sets every member of kSettings to its row's default.
  void SetDefaults();
  // Adds a collection to the Fulltext section (Name<n>, Path<n> and then
  // CollectionCount, so that an interrupted write leaves the old list) of
  // the store that takes writes; true when it is there, also when a
  // collection of that name already was.
  bool AddCollectionSetting(const std::string& name, const std::string& path);
  // Watch<i>=1 for the collection Name<i>; false when none has that name.
  bool WatchCollectionSetting(const std::string& name);

  // --- Start-up and commands ---------------------------------------------
  // Runs the start-up sequence with the words of the command line (without
  // the program name). Returns false when the process must end; *exitCode
  // then holds its exit status.
  bool InitInstance(const std::vector<std::string>& args, int* exitCode);
  // Starts Browser with "http://127.0.0.1:<listenPort>/<page>".
  void OpenBrowser(const std::string& page);
  // The Exit command: allows the exit and shuts the server down.
  void Exit();
  // Shows a start-up failure: standard error in headless mode, a message box
  // of the desktop shell otherwise.
  void ShowMessage(const std::string& text) const;
  CWebDoc* document() const { return doc_.get(); }

  // --- The settings (their keys and defaults are the rows of kSettings;
  // the constructor sets the defaults) ---
  // Section Server
  int saveToRegistry = 0;
  int portNumber = 0;
  int portFallback = 0;  // a taken PortNumber: listen on a free port instead of ending
  int maxClients = 0;
  int timeout = 0;
  int sanity = 0;
  int requestTimeout = 0;  // seconds for a whole request to arrive
  int graceTime = 0;       // seconds of silence before a waiting connection gives way
  int maxPageSize = 0;     // bytes one page may produce
  int pageThreads = 0;     // worker threads of pages: 0 one per core, 1 none
  int configMenu = 0;
  int statusMenu = 0;
  std::string language;
  std::string languageList;
  int startTip = 0;
  std::string serverLogFile;
  int trace = 0;
  // Section HTML
  std::string htmlBox;
  std::string htmlDefault;
  std::string htmlOpen;
  std::string htmlHidden;
  std::string htmlBogus;
  std::string templateBox;
  std::string browser;
  // Section Logging
  int loggingEnable = 0;
  std::string loggingLogFile;
  // Section Status
  int statusEnable = 0;
  int statusClientName = 0;
  int statusDebug = 0;
  // Section Alert
  int soundNotify = 0;
  int iconNotify = 0;
  // Section Templates
  std::string fields;
  // Section Fulltext: the code page the engine gives the pages, and so the
  // charset pages and text files are sent with (an IANA name, from Charmap).
  std::string charmap;
  std::string pageCharset;

  // --- Locations and state ---
  std::string programFolder;   // folder of the executable, no trailing "/"
  std::string configPath;      // the configuration file in use (absolute)
  std::string configOverride;  // set by -config FILE
  // The folder relative paths are taken from (the current directory once
  // InitInstance has chosen the settings file).
  std::string workFolder;
  int exitAllowed = 1;
  int listening = 0;
  int listenPort = 0;
  bool headless = true;
  bool quiet = false;
  // The desktop shell, set by the entry point before InitInstance when the
  // program runs with windows (then headless is false); not owned.
  DesktopShell* desktop = nullptr;
  // The request symbols ScreenX and ScreenY: the desktop's size where the
  // desktop shell knows it, a common screen size otherwise.
  int screenX = 1024;
  int screenY = 768;
  // The prototype of every page record; owned (protoRecord_), rebuilt by
  // LoadSettings.
  GlobalData* pageProto = nullptr;

 private:
  // False when another server of this configuration runs (runningPort_
  // is then its port, 0 when it did not say).
  bool ClaimSingleInstance();
  // Says where the running server is and, unless -quiet, opens the browser
  // on it.
  void AnnounceRunningInstance();
  void FreePageProto();

  GlobalDataPtr protoRecord_;
  std::string userStore_;
  std::unique_ptr<CWebDoc> doc_;
  std::unique_ptr<QLocalServer> instanceServer_;
  int runningPort_ = 0;
};

// The program's version, as "roraro --version" prints it.
extern const char kRorAroVersion[];

#endif  // RORARO_APP_WEB_APP_H
