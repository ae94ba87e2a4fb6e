// The four setting access functions and LoadSettings / SaveSettings.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "interp.h"
#include "paths.h"
#include "profile.h"
#include "web_app.h"
#include "web_doc.h"

namespace {

// A text read from the configuration file is cut to this many characters,
// as the fixed buffer of the file reader did.
constexpr size_t kFileTextMax = 259;

// The leading decimal digits of a stored value, with an optional sign; a
// value without digits reads as 0.
int ParseInt(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  unsigned long long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + unsigned(*p++ - '0');
    if (value > 0xFFFFFFFFull) value &= 0xFFFFFFFFull;  // wraps like a 32-bit store
  }
  uint32_t low = uint32_t(value);
  return int32_t(negative ? 0u - low : low);
}

bool MakeFolders(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir = file.substr(0, slash);
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

char* DupOrNull(const std::string& s) { return ZelStrDup(s.c_str()); }

}  // namespace

void CWebApp::SelectRegistryBranch(const std::string& registryKey) {
  userStore_ = ConfigHome() + "/" + registryKey + "/RorAro.ini";
}

int CWebApp::ReadSettingInt(const char* section, const char* key, int def) const {
  std::string text;
  if (!userStore_.empty() && ProfileGetString(userStore_, section, key, "", &text)) {
    int value = ParseInt(text);
    if (value != -1) return value;
  }
  if (ProfileGetString(configPath, section, key, "", &text)) return ParseInt(text);
  return def;
}

std::string CWebApp::ReadSettingString(const char* section, const char* key,
                                       const char* def) const {
  std::string text;
  if (!userStore_.empty() && ProfileGetString(userStore_, section, key, "", &text) &&
      !text.empty())
    return text;
  ProfileGetString(configPath, section, key, def ? def : "", &text);
  if (text.size() > kFileTextMax) text.resize(kFileTextMax);
  return text;
}

int CWebApp::WriteSettingInt(const char* section, const char* key, int value) {
  if (ReadSettingInt(section, key, value) == value) return 1;
  const std::string text = std::to_string(value);
  if (saveToRegistry) {
    if (userStore_.empty() || !MakeFolders(userStore_)) return 0;
    return ProfileWriteString(userStore_, section, key, text.c_str()) ? 1 : 0;
  }
  return ProfileWriteString(configPath, section, key, text.c_str()) ? 1 : 0;
}

int CWebApp::WriteSettingString(const char* section, const char* key, const char* value) {
  const char* v = value ? value : "";
  if (strcasecmp(ReadSettingString(section, key, v).c_str(), v) == 0) return 1;
  if (saveToRegistry) {
    if (userStore_.empty() || !MakeFolders(userStore_)) return 0;
    return ProfileWriteString(userStore_, section, key, v) ? 1 : 0;
  }
  return ProfileWriteString(configPath, section, key, v) ? 1 : 0;
}

void CWebApp::FreePageProto() {
  if (pageProto) {
    GlobalDataFree(pageProto);
    std::free(pageProto);
    pageProto = nullptr;
  }
}

void CWebApp::LoadSettings() {
  configPath = configOverride.empty() ? programFolder + "/roraro.cfg" : MakeAbsolute(configOverride);

  saveToRegistry = ReadSettingInt("Server", "SaveToRegistry", 1);
  portNumber = ReadSettingInt("Server", "PortNumber", 0);
  maxClients = ReadSettingInt("Server", "MaxClients", 10);
  timeout = ReadSettingInt("Server", "Timeout", 600);
  sanity = ReadSettingInt("Server", "Sanity", 60);
  configMenu = ReadSettingInt("Server", "ConfigMenu", 0);
  statusMenu = ReadSettingInt("Server", "StatusMenu", 0);

  htmlBox = MakeAbsolute(ReadSettingString("HTML", "Box", "./html"));
  htmlDefault = ReadSettingString("HTML", "Default", "splash.hts");
  htmlOpen = ReadSettingString("HTML", "Open", "start.hts");
  htmlHidden = ReadSettingString("HTML", "Hidden", "hidden.hts");
  htmlBogus = ReadSettingString("HTML", "Bogus", "bogus.htm");
  templateBox = MakeAbsolute(ReadSettingString("HTML", "TemplateBox", "./templates"));
  languageList = ReadSettingString("Server", "LanguageList", "");

  loggingEnable = ReadSettingInt("Logging", "Enable", 1);
  loggingLogFile = MakeAbsolute(ReadSettingString("Logging", "LogFile", "./roraro.log"));

  statusEnable = ReadSettingInt("Status", "Enable", 1);
  statusClientName = ReadSettingInt("Status", "ClientName", 0);
  statusDebug = ReadSettingInt("Status", "Debug", 0);
  soundNotify = ReadSettingInt("Alert", "SoundNotify", 1);
  iconNotify = ReadSettingInt("Alert", "IconNotify", 1);
  browser = ReadSettingString("HTML", "Browser", "xdg-open");

  serverLogFile = MakeAbsolute(ReadSettingString("Server", "LogFile", "./zelhttp.log"));
  trace = ReadSettingInt("Server", "Trace", 0);
  FreePageProto();
  pageProto = GlobalDataInit(nullptr);
  if (pageProto) pageProto->hostFunctions = &kServerHost;
  if (pageProto) {
    std::string dir = templateBox;
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += "/";
    std::free(pageProto->templDir);
    pageProto->templDir = DupOrNull(dir);
    pageProto->filePrefix = nullptr;
    pageProto->allowedDirs = nullptr;
    pageProto->pageProlog = nullptr;
    std::free(pageProto->logFile);
    pageProto->logFile = DupOrNull(serverLogFile);
    pageProto->maxWhile = 50;
    pageProto->maxSubst = 100;
    pageProto->trace = trace;
    pageProto->host = nullptr;
  }

  fields = ReadSettingString("Templates", "Fields", "score vdkvgwkey source date title");
}

void CWebApp::SaveSettings() {
  WriteSettingInt("Server", "PortNumber", portNumber);
  WriteSettingInt("Server", "MaxClients", maxClients);
  WriteSettingInt("Server", "Timeout", timeout);
  WriteSettingInt("Server", "Sanity", sanity);
  WriteSettingString("HTML", "Box", htmlBox.c_str());
  WriteSettingString("HTML", "Default", htmlDefault.c_str());
  WriteSettingString("HTML", "Bogus", htmlBogus.c_str());
  WriteSettingString("HTML", "TemplateBox", templateBox.c_str());
  WriteSettingInt("Logging", "Enable", loggingEnable);
  WriteSettingString("Logging", "LogFile", loggingLogFile.c_str());
  WriteSettingInt("Status", "Enable", statusEnable);
  WriteSettingInt("Status", "ClientName", statusClientName);
  WriteSettingInt("Status", "Debug", statusDebug);
  WriteSettingInt("Alert", "SoundNotify", soundNotify);
  WriteSettingInt("Alert", "IconNotify", iconNotify);
}
