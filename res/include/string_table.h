// The program's numbered string resources: the user-visible texts (error
// pages, start-up messages). Each id has one English text in the table of
// string_table.cpp; a loaded translation replaces it.
#ifndef RORARO_RES_STRING_TABLE_H
#define RORARO_RES_STRING_TABLE_H

#include <QString>
#include <string>

namespace res {

enum StringId : int {
  kSocketsInitFailed = 104,  // "Windows sockets initialization failed."
  kPage400 = 140,
  kPage500 = 141,  // %d: the status code
  kPage404 = 142,  // %s: the URI
  kPage405 = 143,  // %s: the method
  kPage503 = 144,
  kPage401 = 145,
  kPage403 = 146,
  kPageOriginalChanged = 147,  // %s: the file's path
  kSheetTitle = 160,           // the configuration sheet's title
  kHtmlFileFilter = 161,       // "Name|patterns|..." pairs ending in "||"
  kTrayTip = 189,
  kPortChanged = 190,
  kCannotOpenTemplate = 191,
  kListenerAllocFailed = 192,
  kListenerCreateFailed = 194,  // %s: the socket error text
  kPortInUse = 202,
  kListenFailed = 203,        // %1: the port, %2: the reason
  kListenFailedHint = 204,    // what the user can do about it
  kReasonAddressInUse = 205,  // the reasons of kListenFailed
  kReasonPermission = 206,
  kReasonPortRange = 207,
  kAppTitle = 57344,
  kIdleMessage = 57345,  // the status bar's message pane at rest
  // Command prompts: the status-bar text, "\n", the tooltip. Each has the
  // number of its command.
  kPromptConfiguration = 32774,
  kPromptClearView = 32775,
  kPromptOpen = 32779,
  kPromptOpenBrowser = 32780,
  kPromptLanguage = 32781,
  kPromptAbout = 57664,
  kPromptExit = 57665,
  kPromptToolbar = 59392,
  kPromptStatusBar = 59393,
  // The status bar's lock-key indicators.
  kIndicatorCaps = 59137,
  kIndicatorNum = 59138,
  kIndicatorScroll = 59139,
};

// The text of `id` from the current translation, or the English text; an id
// that is not in the table gives the empty text.
QString String(int id);
// The same text as UTF-8 bytes, for sockets and standard error.
std::string Bytes(int id);
// The English text of `id` (null when the id is unknown).
const char* EnglishText(int id);

// Loads "roraro" + code + ".qm" from the first of `folders` that has it and
// makes it the current translation; the previous translation is released
// first. Returns false (and the English texts apply) when none loads.
bool LoadLanguage(const std::string& code, const std::string* folders, int count);
void UnloadLanguage();

}  // namespace res

#endif  // RORARO_RES_STRING_TABLE_H
