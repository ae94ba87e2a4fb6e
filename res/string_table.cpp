/*
 * Texts are found by number and translated at the moment they are asked for. An id goes through a
 * scan of the English table, and the text found there, together with the id, is the key that Qt's
 * installed translators are searched with; without a match Qt hands back the English text. One
 * translator at most is held here at a time. Loading a language drops the old one first, so texts
 * fetched earlier keep their old language and callers have to fetch them again.
 */
#include "string_table.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace res {
namespace {

// Translation context of every numbered string. The id is the
// disambiguation, so two ids with the same English text stay apart.
constexpr char kContext[] = "RorAro";

// The text points at a string literal, so a pointer handed out by EnglishText stays valid for the
// whole run.
struct Entry {
  int id;
  const char* text;
};

// One row per string; the translations (rorarocs.ts, rorarode.ts) carry the
// same ids as their comments.
constexpr Entry kTable[] = {
    {kSocketsInitFailed, "Windows sockets initialization failed."},
    {kPage400,
     "<HEAD><TITLE>400 Badly Formed Request</TITLE></HEAD>\n<BODY><H1>400 Badly Formed "
     "Request</H1>\nThe request had bad syntax or was inherently impossible to be "
     "satisfied.<BR>\n</BODY>\r\n"},
    {kPage500,
     "<HEAD><TITLE>500 Unknown Server Error</TITLE></HEAD>\n<BODY><H1>500 Unknown Server "
     "Error</H1>\nUnknown server error.  Failure code: %d..<BR>\n</BODY>\r\n"},
    {kPage404,
     "<HEAD><TITLE>404 Not Found</TITLE></HEAD>\n<BODY><H1>404 Not Found</H1>\nThe "
     "requested URL <%s> was not found on this server.<BR>\n</BODY>\r\n"},
    {kPage405,
     "<HEAD><TITLE>405 Unknown Method</TITLE></HEAD>\n<BODY><H1>405 Unknown Method</H1>\nThe "
     "requested method <%s> is not supported on this server.<BR>\n</BODY>\r\n"},
    {kPage503,
     "<HEAD><TITLE>503 Server Capacity Reached</TITLE></HEAD>\n<BODY><H1>503 Server Capacity "
     "Reached</H1>\nServer capacity reached. Try again in a few seconds..<BR>\n</BODY>\r\n"},
    {kPage401, "Unauthorized"},
    {kPage403,
     "<HEAD><TITLE>403 Forbidden</TITLE></HEAD>\n<BODY><H1>403 Forbidden</H1>\nThe request "
     "was refused.<BR>\n</BODY>\r\n"},
    {kPageOriginalChanged,
     "<HEAD><TITLE>404 Not Found</TITLE></HEAD>\n<BODY><H1>404 Not Found</H1>\nThe file "
     "<%s> was moved or changed since it was indexed. Index its folder again to open it.<BR>\n"
     "</BODY>\r\n"},
    {kSheetTitle, "Server Configuration"},
    {kHtmlFileFilter, "HTML Files|*.htm*;|Template Files|*.hts;|All Files|*.*||"},
    {kTrayTip, "RorAro"},
    {kPortChanged, "Service port has changed.\nServer restart is required."},
    {kCannotOpenTemplate, "Cannot open template"},
    {kListenerAllocFailed, "Unable to allocate memory for listener socket!"},
    {kListenerCreateFailed, "Listener socket Create failed: %s\n"},
    {kPortInUse, "Given TCP port is already used."},
    {kListenFailed, "RorAro cannot listen on port %1: %2."},
    {kListenFailedHint,
     "Choose another port in the configuration (Configuration in the menu of the tray icon or "
     "File > Configuration in the window); the server listens on it as soon as you press OK."},
    {kReasonAddressInUse, "address already in use (another program listens on it)"},
    {kReasonPermission, "permission denied (ports below 1024 are reserved for the system)"},
    {kReasonPortRange, "not a port number (0 to 65535)"},
    {kAppTitle, "RorAro"},
    {kIdleMessage, "Ready"},
    {kPromptConfiguration, "Configure server properties\nConfiguration"},
    {kPromptClearView, "Clear status window\nClear"},
    {kPromptOpen, "Open the hidden application window\nOpen"},
    {kPromptOpenBrowser, "Open the start page in the browser\nOpen Browser"},
    {kPromptLanguage, "Choose the language of the user interface\nLanguage"},
    {kPromptAbout, "Display program information\nAbout"},
    {kPromptExit, "Quit the application\nExit"},
    {kPromptToolbar, "Show or hide the toolbar\nToggle ToolBar"},
    {kPromptStatusBar, "Show or hide the status bar\nToggle StatusBar"},
    {kIndicatorCaps, "CAP"},
    {kIndicatorNum, "NUM"},
    {kIndicatorScroll, "SCRL"},
};

// The only owner of the loaded translation, empty while English applies. Qt merely borrows the
// pointer given to installTranslator, so the object has to live here for as long as it is
// installed.
std::unique_ptr<QTranslator>& Current() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

}  // namespace

// The ids are sparse (104 up to 59393), so the table is scanned instead of indexed. The first
// match wins: a second row with the same id would never be reached.
const char* EnglishText(int id) {
  for (const Entry& e : kTable)
    if (e.id == id) return e.text;
  return nullptr;
}

// Placeholders such as %s, %d and %1 come back unfilled; the caller puts the values in. A
// translation must therefore keep the same placeholders as the English text.
QString String(int id) {
  const char* text = EnglishText(id);
  if (!text) return QString();
  // Ids 189 and 57344 both have the English text "RorAro"; passed as "189" and "57344" they can
  // still be translated differently. A translation stored under another number is not found by
  // this key.
  const QByteArray disambiguation = QByteArray::number(id);
  return QCoreApplication::translate(kContext, text, disambiguation.constData());
}

std::string Bytes(int id) { return String(id).toStdString(); }

// The translator is taken out of Qt's list before it is destroyed. Does nothing when no
// translation is loaded.
void UnloadLanguage() {
  if (Current()) {
    QCoreApplication::removeTranslator(Current().get());
    Current().reset();
  }
}

// The old language goes before the new one is tried, so an empty code or a failed load ends in
// English and not in the previous language. Folder order decides between several copies. `folders`
// must hold at least `count` elements.
bool LoadLanguage(const std::string& code, const std::string* folders, int count) {
  UnloadLanguage();
  if (code.empty()) return false;
  // The code "de" gives the name "rorarode", which with the suffix below is the file rorarode.qm.
  const QString name = QString::fromStdString("roraro" + code);
  for (int i = 0; i < count; ++i) {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(name, QString::fromStdString(folders[i]), QString(), ".qm")) {
      QCoreApplication::installTranslator(translator.get());
      // Moving the pointer changes its owner, not the object's address, so the one registered with
      // Qt remains valid.
      Current() = std::move(translator);
      return true;
    }
  }
  return false;
}

}  // namespace res
