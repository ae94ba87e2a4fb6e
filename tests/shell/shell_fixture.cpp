/*
 * Makes the configuration text and runs set-up, start and tear-down for the shell tests. SetUp
 * puts the fixture's prompts and a silent sound player in place, Start writes the text into the
 * temporary folder and makes an application with a document that points to it, and TearDown undoes
 * this. Stored reads through the application, so one must have been made first.
 */
#include "shell_fixture.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>

#include "alert_sound.h"
#include "string_table.h"

// `extra` sits directly before "[HTML]", so each of its lines must end in a newline.
std::string TestConfig(const std::string& dir, const std::string& extra) {
  return "[Server]\nSaveToRegistry=0\nPortNumber=8080\nMaxClients=10\nTimeout=600\nSanity=60\n"
         "ConfigMenu=1\nStatusMenu=1\nLanguage=en\nLanguageList=en|English|cs|Čeština|de|Deutsch\n"
         "StartTip=0\n" +
         extra + "[HTML]\nBox=" + dir + "/html\nDefault=splash.hts\nTemplateBox=" + dir +
         "/templates\n[Logging]\nEnable=0\nLogFile=" + dir +
         "/access.log\n[Status]\nEnable=1\nClientName=0\nDebug=0\n[Alert]\nSoundNotify=1\n"
         "IconNotify=1\n";
}

void ShellTest::SetUp() {
  // A start-up changes into the settings' folder, which the test removes.
  if (char* here = getcwd(nullptr, 0)) {
    startFolder_ = here;
    // Given a null buffer, getcwd allocates one that the caller must free.
    std::free(here);
  }
  setenv("XDG_CONFIG_HOME", dir.File("home").c_str(), 1);
  SetShellPrompts(&prompts);
  SetAlertSoundPlayer([] {});
}

void ShellTest::TearDown() {
  // The document was given the application's pointer, so it goes first.
  doc.reset();
  app.reset();
  SetShellPrompts(nullptr);
  SetAlertSoundPlayer(nullptr);
  res::UnloadLanguage();
  QCoreApplication::processEvents();
  if (!startFolder_.empty() && chdir(startFolder_.c_str()) != 0) ADD_FAILURE() << startFolder_;
}

void ShellTest::Start(const std::string& config) {
  dir.Write("roraro.cfg", config);
  doc.reset();
  app = std::make_unique<CWebApp>();
  app->headless = false;
  // The translations are built next to the programs.
  app->programFolder = QCoreApplication::applicationDirPath().toStdString();
  app->configOverride = dir.File("roraro.cfg");
  app->LoadSettings();
  app->SelectRegistryBranch("RorAroShellTest");
  app->language = app->ReadSettingString("Server", "Language", "en");
  doc = std::make_unique<CWebDoc>(app.get());
}

std::string ShellTest::Stored(const char* section, const char* key) {
  return app->ReadSettingString(section, key, "<none>");
}
