// How a processor fault inside a module function is shown. The default
// writes a status line "ERROR: Exception in call"; the desktop shell
// installs a message box titled "ERROR" with the text "Exception in call"
// and an OK button.
#ifndef RORARO_FULLTEXT_BRIDGE_EXTERNAL_H
#define RORARO_FULLTEXT_BRIDGE_EXTERNAL_H

class CWebDoc;

using FaultNotice = void (*)(CWebDoc* doc, const char* title, const char* text);
// Null restores the default.
void SetFaultNotice(FaultNotice notice);

#endif  // RORARO_FULLTEXT_BRIDGE_EXTERNAL_H
