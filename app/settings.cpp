// The four setting access functions and LoadSettings / SaveSettings.
#include <sys/stat.h>

#include <strings.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "interp.h"
#include "paths.h"
#include "profile.h"
#include "web_app.h"
#include "web_doc.h"

namespace {

// A text read from the configuration file is cut to this many characters,
// as the fixed buffer of the file reader did.
constexpr size_t kFileTextMax = 259;

// The IANA name of a code page as the engine's Charmap setting names it
// ("utf8", "8859", "8859-2", "1250", "852"...).
std::string CharsetOf(std::string charmap) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 0x7F can be. Everything below compares in lower case, so "UTF8" and "utf8"
  // give the same name.
  for (char& c : charmap) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (charmap == "utf8" || charmap == "utf-8") return "utf-8";
  if (charmap == "8859" || charmap == "8859-1") return "iso-8859-1";
  // The bare "8859" and "8859-1" were answered above, so this takes the other parts: "8859-2"
  // becomes "iso-8859-2".
  if (charmap.rfind("8859-", 0) == 0) return "iso-" + charmap;
  // The length test keeps the rule to one character after "125": "1250" becomes "windows-1250",
  // while "12500" falls through and is returned as it stands.
  if (charmap.size() == 4 && charmap.rfind("125", 0) == 0) return "windows-" + charmap;
  if (charmap == "852" || charmap == "850" || charmap == "437" || charmap == "866")
    return "ibm" + charmap;
  // A name that no rule knows is passed on in lower case without a check. Only an empty setting
  // falls back to utf-8.
  return charmap.empty() ? "utf-8" : charmap;
}

// The leading decimal digits of a stored value, with an optional sign; a
// value without digits reads as 0.
int ParseInt(const std::string& text) {
  // Parsing stops at the first character that is not a digit and never fails: "20s" gives 20 and
  // "abc" gives 0, so a caller cannot tell bad text from a stored zero.
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  // At most one sign is taken. In "--5" the second minus ends the number before it starts, and the
  // result is 0.
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  unsigned long long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + unsigned(*p++ - '0');
    // Keeping only the low 32 bits after each digit also means the 64-bit product can't overflow,
    // however long the digit string is. "4294967297" ends as 1.
    if (value > 0xFFFFFFFFull) value &= 0xFFFFFFFFull;  // wraps like a 32-bit store
  }
  uint32_t low = uint32_t(value);
  // The sign is applied in unsigned arithmetic, where wrapping is defined. For "-5" the low word
  // becomes 0xFFFFFFFB, which reads back as -5, and "-2147483648" works without overflowing an
  // int.
  return int32_t(negative ? 0u - low : low);
}

// Makes the folders above a file, not the file itself: for "/a/b/c.ini" it makes "/a" and then
// "/a/b". A bare file name, or a file directly under the root, needs no folder and succeeds at
// once.
bool MakeFolders(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir = file.substr(0, slash);
  // Starting at 1 skips the leading slash of an absolute path, which would otherwise give an empty
  // first part. Parents come before children because mkdir makes one level only.
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      // A folder that is already there is the normal case and counts as success. New ones are open
      // to their owner only.
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// The copy belongs to whoever stores it. LoadSettings and ApplyTemplateBox hand it to the page
// prototype and release the previous one with std::free.
char* DupOrNull(const std::string& s) { return ZelStrDup(s.c_str()); }

}  // namespace

// The one list of settings. Keep the defaults as the stores would hold them:
// a path default is made absolute like a stored path.
// clang-format off
const SettingRow kSettings[] = {
    // section     key               kind                default                               int member                 text member              saved
    {"Server",    "SaveToRegistry", SettingKind::kInt,  "1",                                  &CWebApp::saveToRegistry,   nullptr,                 false},
    {"Server",    "PortNumber",     SettingKind::kInt,  "0",                                  &CWebApp::portNumber,       nullptr,                 true},
    {"Server",    "PortFallback",   SettingKind::kInt,  "0",                                  &CWebApp::portFallback,     nullptr,                 false},
    {"Server",    "MaxClients",     SettingKind::kInt,  "10",                                 &CWebApp::maxClients,       nullptr,                 true, 0, INT_MAX},
    {"Server",    "Timeout",        SettingKind::kInt,  "600",                                &CWebApp::timeout,          nullptr,                 true},
    {"Server",    "Sanity",         SettingKind::kInt,  "60",                                 &CWebApp::sanity,           nullptr,                 true},
    {"Server",    "RequestTimeout", SettingKind::kInt,  "20",                                 &CWebApp::requestTimeout,   nullptr,                 false},
    {"Server",    "GraceTime",      SettingKind::kInt,  "2",                                  &CWebApp::graceTime,        nullptr,                 false},
    {"Server",    "MaxPageSize",    SettingKind::kInt,  "67108864",                           &CWebApp::maxPageSize,      nullptr,                 false},
    {"Server",    "PageThreads",    SettingKind::kInt,  "0",                                  &CWebApp::pageThreads,      nullptr,                 false, 0, 256},
    {"Server",    "ConfigMenu",     SettingKind::kInt,  "0",                                  &CWebApp::configMenu,       nullptr,                 false},
    {"Server",    "StatusMenu",     SettingKind::kInt,  "0",                                  &CWebApp::statusMenu,       nullptr,                 false},
    {"Server",    "Language",       SettingKind::kText, "en",                                 nullptr, &CWebApp::language,                         false},
    {"Server",    "LanguageList",   SettingKind::kText, "",                                   nullptr, &CWebApp::languageList,                     false},
    {"Server",    "StartTip",       SettingKind::kInt,  "0",                                  &CWebApp::startTip,         nullptr,                 false},
    {"Server",    "LogFile",        SettingKind::kPath, "./zelhttp.log",                      nullptr, &CWebApp::serverLogFile,                    false},
    {"Server",    "Trace",          SettingKind::kInt,  "0",                                  &CWebApp::trace,            nullptr,                 false},
    {"HTML",      "Box",            SettingKind::kPath, "./html",                             nullptr, &CWebApp::htmlBox,                          true},
    {"HTML",      "Default",        SettingKind::kText, "splash.hts",                         nullptr, &CWebApp::htmlDefault,                      true},
    {"HTML",      "Open",           SettingKind::kText, "start.hts",                          nullptr, &CWebApp::htmlOpen,                         false},
    {"HTML",      "Hidden",         SettingKind::kText, "hidden.hts",                         nullptr, &CWebApp::htmlHidden,                       false},
    {"HTML",      "Bogus",          SettingKind::kText, "bogus.htm",                          nullptr, &CWebApp::htmlBogus,                        true},
    {"HTML",      "TemplateBox",    SettingKind::kPath, "./templates",                        nullptr, &CWebApp::templateBox,                      true},
    {"HTML",      "Browser",        SettingKind::kText, "xdg-open",                           nullptr, &CWebApp::browser,                          false},
    {"Logging",   "Enable",         SettingKind::kInt,  "1",                                  &CWebApp::loggingEnable,    nullptr,                 true},
    {"Logging",   "LogFile",        SettingKind::kPath, "./roraro.log",                       nullptr, &CWebApp::loggingLogFile,                   true},
    {"Status",    "Enable",         SettingKind::kInt,  "1",                                  &CWebApp::statusEnable,     nullptr,                 true},
    {"Status",    "ClientName",     SettingKind::kInt,  "0",                                  &CWebApp::statusClientName, nullptr,                 true},
    {"Status",    "Debug",          SettingKind::kInt,  "0",                                  &CWebApp::statusDebug,      nullptr,                 true},
    {"Alert",     "SoundNotify",    SettingKind::kInt,  "1",                                  &CWebApp::soundNotify,      nullptr,                 true},
    {"Alert",     "IconNotify",     SettingKind::kInt,  "1",                                  &CWebApp::iconNotify,       nullptr,                 true},
    {"Templates", "Fields",         SettingKind::kText, "score vdkvgwkey source date title", nullptr, &CWebApp::fields,                           false},
    {"Fulltext",  "Charmap",        SettingKind::kText, "8859",                               nullptr, &CWebApp::charmap,                          false},
    // Read by the engine bridge where it uses them (no member).
    // section     key                kind                default      int  text     saved  min max      slots
    {"Server",    "RegistryKey",     SettingKind::kText, "Dorvex",    nullptr, nullptr, false},
    {"Fulltext",  "Common",          SettingKind::kText, "./common",  nullptr, nullptr, false},
    {"Fulltext",  "Locale",          SettingKind::kText, "english",   nullptr, nullptr, false},
    {"Fulltext",  "DateIn",          SettingKind::kText, "MDY",       nullptr, nullptr, false},
    {"Fulltext",  "SearchTimeLimit", SettingKind::kInt,  "2000",      nullptr, nullptr, false},
    {"Fulltext",  "WildcardLimit",   SettingKind::kInt,  "1000",      nullptr, nullptr, false},
    {"Fulltext",  "RemoteTimeout",   SettingKind::kInt,  "5000",      nullptr, nullptr, false},
    {"Fulltext",  "RemoteRetry",     SettingKind::kInt,  "10000",     nullptr, nullptr, false},
    {"Fulltext",  "IndexThreads",    SettingKind::kInt,  "0",         nullptr, nullptr, false, 0, INT_MAX},
    {"Fulltext",  "ExtractTimeLimit", SettingKind::kInt, "30",        nullptr, nullptr, false, 0, INT_MAX},
    {"Fulltext",  "ExtractMemoryLimit", SettingKind::kInt, "512",     nullptr, nullptr, false, 0, INT_MAX},
    {"Fulltext",  "CollectionCount", SettingKind::kInt,  "1",         nullptr, nullptr, false, 0, INT_MAX},
    {"Fulltext",  "Name",            SettingKind::kText, "data",      nullptr, nullptr, false, 0, 0,       true},
    {"Fulltext",  "Path",            SettingKind::kText, "./coll",    nullptr, nullptr, false, 0, 0,       true},
    {"Fulltext",  "Watch",           SettingKind::kInt,  "0",         nullptr, nullptr, false, INT_MIN, INT_MAX, true},
    {"Fulltext",  "WatchQuiet",      SettingKind::kInt,  "500",       nullptr, nullptr, false},
    {"Fulltext",  "WatchPoll",       SettingKind::kInt,  "60",        nullptr, nullptr, false},
    {"Fulltext",  "WatchLimit",      SettingKind::kInt,  "0",         nullptr, nullptr, false},
    {"Modules",   "Count",           SettingKind::kInt,  "0",         nullptr, nullptr, false, 0, INT_MAX},
    {"Modules",   "Load",            SettingKind::kText, "",          nullptr, nullptr, false, 0, 0,       true},
    {"Modules",   "Open",            SettingKind::kText, "",          nullptr, nullptr, false, 0, 0,       true},
    {"Modules",   "Close",           SettingKind::kText, "",          nullptr, nullptr, false, 0, 0,       true},
    {"Modules",   "UnLoad",          SettingKind::kText, "",          nullptr, nullptr, false, 0, 0,       true},
};
// clang-format on
const size_t kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);

// Section and key match without regard to case, and the returned row points into the static table,
// so it stays valid and must not be freed. A null result means the setting is not listed, which
// SettingInt and SettingString turn into 0 and an empty text.
const SettingRow* FindSetting(const char* section, const char* key) {
  for (const SettingRow& row : kSettings) {
    if (strcasecmp(row.section, section) != 0) continue;
    if (strcasecmp(row.key, key) == 0) return &row;
    const size_t n = std::strlen(row.key);
    // A row with slots also answers for its numbered keys: "Path12" leaves "12" after the four
    // letters of "Path" and matches. key[n] may be read because the first n characters have just
    // compared equal.
    if (row.slots && strncasecmp(row.key, key, n) == 0 && key[n]) {
      const char* digit = key + n;
      while (*digit >= '0' && *digit <= '9') ++digit;
      // Digits must run to the end of the key. "WatchQuiet" stops at the Q here, so the Watch row
      // lets it go and the search reaches the row of its own.
      if (!*digit) return &row;
    }
  }
  return nullptr;
}

// The limits come from the table row: with 0 and 256 for PageThreads, a stored 1000 becomes 256
// and -3 becomes 0.
int ClampSetting(const SettingRow& row, int value) {
  return value < row.min ? row.min : value > row.max ? row.max : value;
}

// Reads the stores afresh on each call, unlike the members that LoadSettings fills. The row's
// default is used only if neither store has the key, and it passes through the same limits as a
// stored value.
int CWebApp::SettingInt(const char* section, const char* key) const {
  const SettingRow* row = FindSetting(section, key);
  if (!row) return 0;
  return ClampSetting(*row, ReadSettingInt(section, key, ParseInt(row->def)));
}

// A path setting comes back as it is stored, possibly relative. Only SetDefaults and LoadSettings
// make such values absolute.
std::string CWebApp::SettingString(const char* section, const char* key) const {
  const SettingRow* row = FindSetting(section, key);
  return row ? ReadSettingString(section, key, row->def) : std::string();
}

// The constructor calls this before the configuration file is known, so the members hold usable
// values until LoadSettings replaces them.
void CWebApp::SetDefaults() {
  for (const SettingRow& row : kSettings) {
    // Rows without a member are skipped because there is nothing to fill. The branch below would
    // otherwise go through a null member pointer.
    if (!row.number && !row.text) continue;
    if (row.kind == SettingKind::kInt)
      this->*row.number = ParseInt(row.def);
    else
      this->*row.text = row.kind == SettingKind::kPath ? MakeAbsolute(row.def) : row.def;
  }
}

// Names the per-user store that reads try first. InitInstance calls this before LoadSettings, with
// a key it has just read through SettingString. The file and its folders are not made here but at
// the first write.
void CWebApp::SelectRegistryBranch(const std::string& registryKey) {
  userStore_ = ConfigHome() + "/" + registryKey + "/RorAro.ini";
}

// Looks in the user store, then in the configuration file, then takes def. The limits of the table
// are not applied here, so callers that need them go through ClampSetting.
int CWebApp::ReadSettingInt(const char* section, const char* key, int def) const {
  std::string text;
  if (!userStore_.empty() && ProfileGetString(userStore_, section, key, "", &text)) {
    int value = ParseInt(text);
    // In the user store -1 stands for "not set" and lets the configuration file answer. Because
    // ParseInt wraps, a stored "4294967295" counts as -1 too. A -1 in the configuration file is
    // returned as it is.
    if (value != -1) return value;
  }
  // A key that is found wins even if its text has no digits. It then reads as 0, not as def.
  if (ProfileGetString(configPath, section, key, "", &text)) return ParseInt(text);
  return def;
}

// Same order as for numbers, except that an empty text in the user store counts as not set, so it
// cannot blank out a value of the configuration file.
std::string CWebApp::ReadSettingString(const char* section, const char* key,
                                       const char* def) const {
  std::string text;
  if (!userStore_.empty() && ProfileGetString(userStore_, section, key, "", &text) && !text.empty())
    return text;
  ProfileGetString(configPath, section, key, def ? def : "", &text);
  // The cut counts bytes, not characters of a multi-byte charset. It covers the configuration file
  // and the default, while a text from the user store has already been returned whole.
  if (text.size() > kFileTextMax) text.resize(kFileTextMax);
  return text;
}

// Returns 1 when the value is stored or needs no write, and 0 when a write failed. The comparison
// reads through both stores, so a value the configuration file already supplies is not copied into
// the user store.
int CWebApp::WriteSettingInt(const char* section, const char* key, int value) {
  if (ReadSettingInt(section, key, value) == value) return 1;
  const std::string text = std::to_string(value);
  if (saveToRegistry) {
    // The user store has no path until SelectRegistryBranch has run, and its folder may not exist
    // before the first write.
    if (userStore_.empty() || !MakeFolders(userStore_)) return 0;
    return ProfileWriteString(userStore_, section, key, text.c_str()) ? 1 : 0;
  }
  return ProfileWriteString(configPath, section, key, text.c_str()) ? 1 : 0;
}

int CWebApp::WriteSettingString(const char* section, const char* key, const char* value) {
  // A null value is treated as an empty text, both in the comparison and in the write.
  const char* v = value ? value : "";
  if (strcasecmp(ReadSettingString(section, key, v).c_str(), v) == 0) return 1;
  if (saveToRegistry) {
    if (userStore_.empty() || !MakeFolders(userStore_)) return 0;
    return ProfileWriteString(userStore_, section, key, v) ? 1 : 0;
  }
  return ProfileWriteString(configPath, section, key, v) ? 1 : 0;
}

// pageProto only borrows the record that protoRecord_ owns. Both are cleared together so that no
// pointer to a released record stays behind.
void CWebApp::FreePageProto() {
  protoRecord_.reset();
  pageProto = nullptr;
}

// Fills the members from the stores and then builds a new page prototype from them.
// SelectRegistryBranch has to come first, or the values of the user store are read from the wrong
// place or not at all.
void CWebApp::LoadSettings() {
  // A file named by the user wins over everything. A path set earlier, as InitInstance does from
  // FindSettingsPlace, is kept, and the file beside the program is the last resort.
  if (!configOverride.empty())
    configPath = MakeAbsolute(configOverride);
  else if (configPath.empty())
    configPath = programFolder + "/roraro.cfg";

  for (const SettingRow& row : kSettings) {
    // Settings without a member are not loaded here. They are read on demand through SettingInt
    // and SettingString.
    if (!row.number && !row.text) continue;
    if (row.kind == SettingKind::kInt)
      this->*row.number =
          ClampSetting(row, ReadSettingInt(row.section, row.key, ParseInt(row.def)));
    else if (row.kind == SettingKind::kPath)
      this->*row.text = MakeAbsolute(ReadSettingString(row.section, row.key, row.def));
    else
      this->*row.text = ReadSettingString(row.section, row.key, row.def);
  }
  // This must follow the loop, because charmap is one of the members it fills. The default "8859"
  // gives "iso-8859-1".
  pageCharset = CharsetOf(charmap);
  // The earlier prototype goes first, so a second call leaves no old record behind. Pointers taken
  // from pageProto before a reload are invalid afterwards.
  FreePageProto();
  protoRecord_.reset(GlobalDataInit(nullptr));
  pageProto = protoRecord_.get();
  if (pageProto) {
    pageProto->hostFunctions = &kServerHost;
    // The functions of kServerHost cast this pointer straight back to CWebDoc, so nothing else may
    // be put here. The application keeps owning the document.
    pageProto->hostContext = doc_.get();  // null until the document is made
  }
  // Needs both the new prototype, without which it returns at once, and the templateBox loaded
  // above.
  ApplyTemplateBox();
  if (pageProto) {
    pageProto->filePrefix = nullptr;
    pageProto->allowedDirs = nullptr;
    pageProto->pageProlog = nullptr;
    // The record owns its log file name, so the old text is released before the copy replaces it.
    std::free(pageProto->logFile);
    pageProto->logFile = DupOrNull(serverLogFile);
    pageProto->maxWhile = 50;
    pageProto->maxSubst = 100;
    pageProto->trace = trace;
    pageProto->host = nullptr;
  }
}

// Sets only the template folder of the existing prototype, so it can run without a full reload.
// The folder is handed over with a closing slash: "/srv/templates" becomes "/srv/templates/".
void CWebApp::ApplyTemplateBox() {
  if (!pageProto) return;
  std::string dir = templateBox;
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += "/";
  // The old folder is released only once the copy exists. If memory runs out, the prototype keeps
  // a valid folder.
  if (char* copy = DupOrNull(dir)) {
    std::free(pageProto->templDir);
    pageProto->templDir = copy;
  }
}

// Adds a collection in the next numbered slot. A name that is already listed counts as success,
// and its stored path is left as it was.
bool CWebApp::AddCollectionSetting(const std::string& name, const std::string& path) {
  const int count = SettingInt("Fulltext", "CollectionCount");
  // Slots count from 1. The read goes past SettingString on purpose of the empty default: that
  // function would answer "data" from the table for a slot without a name, and a collection called
  // "data" would seem to be listed already.
  for (int i = 1; i <= count; ++i)
    if (ReadSettingString("Fulltext", ("Name" + std::to_string(i)).c_str(), "") == name)
      return true;
  // New entries go to the one store that saveToRegistry selects, while the reads above look in
  // both.
  const std::string& store = saveToRegistry ? userStore_ : configPath;
  if (store.empty() || (saveToRegistry && !MakeFolders(store))) return false;
  const std::string n = std::to_string(count + 1);
  // The count is written last. With one collection this writes Name2, Path2 and then
  // CollectionCount=2, so if an earlier write fails the count still says 1 and the half-made slot
  // is not looked at.
  return ProfileWriteString(store, "Fulltext", ("Name" + n).c_str(), name.c_str()) &&
         ProfileWriteString(store, "Fulltext", ("Path" + n).c_str(), path.c_str()) &&
         ProfileWriteString(store, "Fulltext", "CollectionCount", n.c_str());
}

// Finds the slot by its name, with exact letter case, and sets the Watch key of the same number: a
// match in Name3 writes Watch3=1. An unknown name gives false.
bool CWebApp::WatchCollectionSetting(const std::string& name) {
  const int count = SettingInt("Fulltext", "CollectionCount");
  const std::string& store = saveToRegistry ? userStore_ : configPath;
  if (store.empty() || (saveToRegistry && !MakeFolders(store))) return false;
  for (int i = 1; i <= count; ++i)
    if (ReadSettingString("Fulltext", ("Name" + std::to_string(i)).c_str(), "") == name)
      return ProfileWriteString(store, "Fulltext", ("Watch" + std::to_string(i)).c_str(), "1");
  return false;
}

// Writes back the members whose rows are marked as saved. The results are not looked at, so one
// failed write does not stop the rest.
void CWebApp::SaveSettings() {
  for (const SettingRow& row : kSettings) {
    // A saved row must have a member of its kind, since the member pointer is used below without a
    // test. The rows without a member are all marked as not saved.
    if (!row.saved) continue;
    // Path settings take the text branch and are stored in the absolute form that LoadSettings
    // gave them.
    if (row.kind == SettingKind::kInt)
      WriteSettingInt(row.section, row.key, this->*row.number);
    else
      WriteSettingString(row.section, row.key, (this->*row.text).c_str());
  }
}
