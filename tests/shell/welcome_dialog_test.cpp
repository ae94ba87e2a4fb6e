/*
 * Checks the welcome dialog first by itself and then through the commands that run it. The plain
 * tests set the dialog's public fields, call Prepare to fill the controls, and close it to see
 * which fields change. The LanguageTest cases start an application on a temporary configuration
 * and script the user's answer through prompts.run. They then compare the stored settings and one
 * translated string, which shows which language is really loaded.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "language.h"
#include "shell_fixture.h"
#include "string_table.h"
#include "welcome_dialog.h"

namespace {

// Reads the entries in the order shown, so that a comparison also catches a list that was sorted.
std::vector<std::string> Names(const QComboBox* combo) {
  std::vector<std::string> names;
  for (int i = 0; i < combo->count(); ++i) names.push_back(combo->itemText(i).toStdString());
  return names;
}

// The list is one flat string of code and name pairs. In "en|English|de|Deutsch" the code "de"
// belongs to the second pair and selects index 1. A code that matches no complete pair selects
// index 0, and a last code without a name adds no entry.
TEST(WelcomeDialog, ListGivesNamesInOrderAndSelectsTheLanguage) {
  struct Case {
    const char* list;
    const char* language;
    std::vector<std::string> names;
    int selected;
  } cases[] = {
      {"en|English|de|Deutsch", "de", {"English", "Deutsch"}, 1},
      {"en|English|de|Deutsch", "DE", {"English", "Deutsch"}, 0},     // case counts
      {"en|English|de|Deutsch|fr", "fr", {"English", "Deutsch"}, 0},  // code without a name
      {"de|Deutsch|en|English", "xx", {"Deutsch", "English"}, 0},     // not sorted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    WelcomeDialog dialog;
    dialog.languageList = c.list;
    dialog.language = c.language;
    // Prepare fills the controls from the fields, so the list and the language have to be set
    // before it.
    dialog.Prepare();
    EXPECT_EQ(Names(dialog.combo()), c.names);
    EXPECT_EQ(dialog.combo()->currentIndex(), c.selected);
  }
}

TEST(WelcomeDialog, OkTakesTheChosenEntryAndNoTextCanBeTyped) {
  WelcomeDialog dialog;
  dialog.languageList = "en|English|de|Deutsch";
  dialog.language = "en";
  dialog.Prepare();
  dialog.combo()->setCurrentIndex(1);
  dialog.dontShowBox()->setChecked(true);
  // accept() copies the controls back into the fields: index 1 becomes the code "de", not the name
  // shown to the user.
  dialog.accept();
  EXPECT_EQ(dialog.language, "de");
  EXPECT_TRUE(dialog.dontShow);

  // Only the entries of the list can be chosen.
  EXPECT_FALSE(dialog.combo()->isEditable());
  EXPECT_EQ(dialog.combo()->lineEdit(), nullptr);
}

TEST(WelcomeDialog, HintsNameTheTrayOrTheWindowAsTheProgramLives) {
  for (bool tray : {true, false}) {
    SCOPED_TRACE(tray);
    WelcomeDialog dialog;
    dialog.trayMode = tray;
    dialog.Prepare();
    QStringList texts;
    for (const QLabel* l : dialog.findChildren<QLabel*>()) texts << l->text();
    // The labels are joined into one text, so the test does not depend on which label carries a
    // hint. Each hint must be there in one mode and absent in the other.
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Welcome to RorAro!");
    EXPECT_EQ(all.contains(QLatin1String("system tray")), tray) << all.toStdString();
    EXPECT_EQ(all.contains(QLatin1String("File > Exit")), !tray) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("Veskal")));
  }
}

TEST(WelcomeDialog, EmptyListHidesTheLanguageRowAndKeepsTheLanguage) {
  WelcomeDialog dialog;
  dialog.language = "cs";
  dialog.Prepare();
  // Child widgets count as invisible until their dialog is shown, so without this call the two
  // checks below would pass even if the row were not hidden.
  dialog.show();
  EXPECT_FALSE(dialog.combo()->isVisible());
  EXPECT_FALSE(dialog.findChild<QLabel*>("1037")->isVisible());
  // With no entry to choose from, OK must not overwrite the language with an empty code.
  dialog.accept();
  EXPECT_EQ(dialog.language, "cs");
}

TEST(WelcomeDialog, ClosingOtherwiseChangesNoField) {
  WelcomeDialog dialog;
  dialog.languageList = "en|English|de|Deutsch";
  dialog.language = "en";
  dialog.Prepare();
  dialog.combo()->setCurrentIndex(1);
  dialog.dontShowBox()->setChecked(true);
  dialog.reject();
  EXPECT_EQ(dialog.language, "en");
  EXPECT_FALSE(dialog.dontShow);
}

class LanguageTest : public ShellTest {};

TEST_F(LanguageTest, LanguageCommandStoresTheChoiceAndLoadsItsTranslation) {
  Start(TestConfig(dir.path()));
  prompts.run = [](QDialog* d) {
    // The cast is unchecked and relies on the command under test running a WelcomeDialog.
    auto* w = static_cast<WelcomeDialog*>(d);
    w->combo()->setCurrentIndex(2);  // Deutsch
    w->dontShowBox()->setChecked(true);
    w->accept();
    return w->result();
  };
  RunLanguageCommand(app.get(), nullptr);
  EXPECT_EQ(app->language, "de");
  EXPECT_EQ(Stored("Server", "Language"), "de");
  // The setting has the opposite sense of the box: a ticked "don't show" is stored as StartTip 0.
  EXPECT_EQ(Stored("Server", "StartTip"), "0");
  EXPECT_EQ(res::String(res::kPortInUse).toStdString(),
            "Der angegebene TCP-Port wird bereits verwendet.");
}

TEST_F(LanguageTest, CancelledLanguageCommandStillRewritesBothSettings) {
  Start(TestConfig(dir.path(), ""));
  // StartTip 1 shows the box unticked; cancelling writes 1 back, and a
  // StartTip of 5 (not 1) comes back as 0.
  for (const char* tip : {"1", "5"}) {
    SCOPED_TRACE(tip);
    std::string config = TestConfig(dir.path());
    // The counts 10 and 11 are the lengths of "StartTip=0" and "Language=en". If the test
    // configuration stops containing either text, find returns npos and replace throws.
    config.replace(config.find("StartTip=0"), 10, std::string("StartTip=") + tip);
    config.replace(config.find("Language=en"), 11, "Language=cs");
    Start(config);
    prompts.run = [](QDialog* d) {
      d->reject();
      return d->result();
    };
    RunLanguageCommand(app.get(), nullptr);
    EXPECT_EQ(Stored("Server", "StartTip"), std::string(tip) == "1" ? "1" : "0");
    EXPECT_EQ(Stored("Server", "Language"), "cs");
    EXPECT_EQ(res::String(res::kPortInUse).toStdString(), "Zadaný TCP port je již používán.");
  }
}

TEST_F(LanguageTest, StartupShowsTheDialogOnlyWhenAskedAndChangesOnlyOnOk) {
  struct Case {
    const char* tip;
    const char* language;
    bool shown;
  } cases[] = {{"0", "en", false}, {"1", "en", true}, {"0", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tip << "/" << c.language);
    std::string config = TestConfig(dir.path());
    config.replace(config.find("StartTip=0"), 10, std::string("StartTip=") + c.tip);
    config.replace(config.find("Language=en"), 11, std::string("Language=") + c.language);
    Start(config);
    prompts.ranDialogs.clear();
    prompts.run = [](QDialog* d) {
      d->reject();
      return d->result();
    };
    RunStartupWelcome(app.get());
    EXPECT_EQ(prompts.ranDialogs.size(), c.shown ? 1u : 0u);
    // Cancelling at startup leaves the setting as it was, unlike the language command above, which
    // writes it back.
    EXPECT_EQ(Stored("Server", "StartTip"), c.tip);
  }
  // OK with the box ticked: the next start shows nothing.
  std::string config = TestConfig(dir.path());
  config.replace(config.find("StartTip=0"), 10, "StartTip=1");
  Start(config);
  prompts.run = [](QDialog* d) {
    static_cast<WelcomeDialog*>(d)->dontShowBox()->setChecked(true);
    d->accept();
    return d->result();
  };
  RunStartupWelcome(app.get());
  EXPECT_EQ(Stored("Server", "StartTip"), "0");
  prompts.ranDialogs.clear();
  // The second call stands for the next start and works on the same application, so it sees the
  // choice that the first one just made.
  RunStartupWelcome(app.get());
  EXPECT_TRUE(prompts.ranDialogs.empty());
}

TEST_F(LanguageTest, MissingTranslationFallsBackToEnglish) {
  Start(TestConfig(dir.path()));
  app->language = "xx";
  // The false return reports that no translation was loaded, yet the string table must still give
  // usable English text.
  EXPECT_FALSE(LoadInterfaceLanguage(app.get()));
  EXPECT_EQ(res::String(res::kPortInUse).toStdString(), "Given TCP port is already used.");
}

}  // namespace
