/*
 * Carries the language choice between the application's settings, the welcome dialog and the
 * translators. Both entry points fill a dialog from the settings and, when its result counts,
 * write it back and load the chosen language. A load replaces two translators: one for Qt's own
 * texts, one for the program's.
 */
#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <string>

#include "prompts.h"
#include "string_table.h"
#include "web_app.h"
#include "welcome_dialog.h"

namespace {

void StoreChoice(CWebApp* app, const WelcomeDialog& dialog) {
  app->startTip = dialog.dontShow ? 0 : 1;
  app->WriteSettingInt("Server", "StartTip", app->startTip);
  app->language = dialog.language;
  LoadInterfaceLanguage(app);
  app->WriteSettingString("Server", "Language", app->language.c_str());
}

void PrepareDialog(CWebApp* app, WelcomeDialog* dialog) {
  // Each value but 1 ticks the box; StoreChoice turns it back into 0 or 1.
  dialog->dontShow = app->SettingInt("Server", "StartTip") != 1;
  dialog->language = app->language;
  dialog->languageList = app->languageList;
  dialog->Prepare();
}

}  // namespace

bool LoadInterfaceLanguage(CWebApp* app) {
  // Qt's own texts (the standard buttons, the file dialog) follow the
  // program's language; without a translation of them they stay English.
  static std::unique_ptr<QTranslator> qtTexts;
  // Has to come before the assignment below, which destroys the old translator.
  if (qtTexts) QCoreApplication::removeTranslator(qtTexts.get());
  qtTexts = std::make_unique<QTranslator>();
  if (!app->language.empty() &&
      qtTexts->load(QStringLiteral("qtbase_") + QString::fromStdString(app->language),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qtTexts.get());
  else
    qtTexts.reset();
  const std::string folders[] = {app->programFolder, app->programFolder + "/../share/roraro"};
  // Only the program's own texts decide the result.
  return res::LoadLanguage(app->language, folders, 2);
}

void RunStartupWelcome(CWebApp* app) {
  // Even with StartTip 0 the dialog appears until a language is stored.
  if (app->SettingInt("Server", "StartTip") != 1 && !app->language.empty()) return;
  WelcomeDialog dialog;
  PrepareDialog(app, &dialog);
  if (ShellPrompts().Run(&dialog) == QDialog::Accepted) StoreChoice(app, dialog);
}

void RunLanguageCommand(CWebApp* app, QWidget* parent) {
  WelcomeDialog dialog(parent);
  PrepareDialog(app, &dialog);
  ShellPrompts().Run(&dialog);
  StoreChoice(app, dialog);
}
