// The language of the interface: the welcome dialog at start-up and the
// Language... command. Loading a language replaces the texts of every
// window, menu, dialog and error page at once, and the site is served from
// its folder for that language.
#ifndef RORARO_SHELL_LANGUAGE_H
#define RORARO_SHELL_LANGUAGE_H

class CWebApp;
class QWidget;

// Loads "roraro" + Language + ".qm" from the program folder or the installed
// share folder; false (English texts) when there is none.
bool LoadInterfaceLanguage(CWebApp* app);

// Start-up: the welcome dialog when StartTip is 1 or Language is empty.
// Only OK changes StartTip and Language.
void RunStartupWelcome(CWebApp* app);

// The Language... command: the same dialog; whatever way it ends, StartTip
// and Language are written back and the language is loaded again.
void RunLanguageCommand(CWebApp* app, QWidget* parent);

#endif  // RORARO_SHELL_LANGUAGE_H
