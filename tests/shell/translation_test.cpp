/*
 * Checks the translations from two sides: the .ts files read as XML, and the texts of live widgets
 * after a language switch. Load sets the language on the application, loads it and lets pending
 * events run, after which MenuTexts and PageTexts gather what the widgets now hold. The windows
 * are built once and kept through all languages, so a text that is not refreshed shows up as a
 * mismatch.
 */
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QXmlStreamReader>
#include <map>
#include <set>

#include "language.h"
#include "main_frame.h"
#include "shell_fixture.h"
#include "string_table.h"
#include "web_props.h"
#include "welcome_dialog.h"

namespace {

// The accelerator letter of a text ("&&" is a literal ampersand), or 0.
QChar Accelerator(const QString& text) {
  // The loop stops one short of the end, so a lone "&" there counts as no accelerator. In "A &&
  // &B" the pair is skipped whole and the result is "b"; lower case makes "&B" and "&b" collide.
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return QChar();
}

// Every accelerator of `texts` is used once.
void ExpectNoCollision(const char* where, const QStringList& texts) {
  std::map<QChar, QString> seen;
  for (const QString& text : texts) {
    const QChar key = Accelerator(text);
    if (key.isNull()) continue;
    // emplace keeps the first text of a key, so the failure can name both texts that claim it.
    auto [it, fresh] = seen.emplace(key, text);
    EXPECT_TRUE(fresh) << where << ": \"" << text.toStdString() << "\" and \""
                       << it->second.toStdString() << "\"";
  }
}

QStringList MenuTexts(const QMenu* menu) {
  QStringList texts;
  for (const QAction* a : menu->actions()) texts << a->text();
  return texts;
}

QStringList PageTexts(const QWidget* page) {
  QStringList texts;
  // findChildren searches all levels and does not ask whether a widget is visible, so texts in
  // nested or hidden widgets count too.
  for (const QLabel* l : page->findChildren<QLabel*>()) texts << l->text();
  for (const QAbstractButton* b : page->findChildren<QAbstractButton*>()) texts << b->text();
  for (const QGroupBox* g : page->findChildren<QGroupBox*>()) texts << g->title();
  return texts;
}

class TranslationTest : public ShellTest {
 protected:
  void Load(const char* code) {
    app->language = code;
    LoadInterfaceLanguage(app.get());
    // Lets the events posted by the switch reach the widgets before a test reads their texts.
    QApplication::processEvents();
  }
};

TEST(TranslationFiles, EveryMessageHasAFinishedTranslationInBothLanguages) {
  std::map<std::string, std::set<std::string>> sources;
  for (const char* file : {"rorarocs.ts", "rorarode.ts"}) {
    SCOPED_TRACE(file);
    QFile ts(QStringLiteral(RORARO_RES_DIR "/") + QLatin1String(file));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&ts);
    std::string context, source;
    while (!xml.atEnd()) {
      xml.readNext();
      if (!xml.isStartElement()) continue;
      if (xml.name() == QLatin1String("name")) context = xml.readElementText().toStdString();
      if (xml.name() == QLatin1String("source")) source = xml.readElementText().toStdString();
      // The comment is joined to the source so that equal texts with different comments remain
      // separate entries. It has to come before the translation element, where the key is stored.
      if (xml.name() == QLatin1String("comment"))
        source += "#" + xml.readElementText().toStdString();
      if (xml.name() == QLatin1String("translation")) {
        // A finished entry carries no type attribute; unfinished and obsolete ones do.
        EXPECT_FALSE(xml.attributes().hasAttribute(QLatin1String("type")))
            << context << ": " << source;
        EXPECT_FALSE(xml.readElementText().isEmpty()) << context << ": " << source;
        sources[file].insert(context + "|" + source);
      }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  }
  EXPECT_EQ(sources["rorarocs.ts"], sources["rorarode.ts"]);
  // Every numbered string of the table is among them, by its number.
  std::set<std::string> numbers;
  // The number is what follows the last "#": "RorAro|Close#102" gives "102". An entry without "#"
  // gives its whole text, which matches no number.
  for (const std::string& s : sources["rorarocs.ts"])
    if (s.rfind("RorAro|", 0) == 0) numbers.insert(s.substr(s.rfind('#') + 1));
  for (int id = 0; id < 65536; ++id) {
    // Numbers without an English text are not in use and need no translation.
    if (!res::EnglishText(id)) continue;
    EXPECT_EQ(numbers.count(std::to_string(id)), 1u) << "string " << id << " has no translation";
  }
}

TEST_F(TranslationTest, AcceleratorsDoNotCollideInAnyLanguage) {
  Start(TestConfig(dir.path()));
  TrayIcons icons;
  CMainFrame frame(app.get(), doc.get(), &icons, false);
  CWebProps sheet;
  WelcomeDialog welcome;
  for (const char* code : {"en", "cs", "de"}) {
    SCOPED_TRACE(code);
    Load(code);
    QStringList bar;
    for (QAction* a : frame.menuBar()->actions()) {
      bar << a->text();
      ExpectNoCollision("window menu", MenuTexts(a->menu()));
    }
    // Letters must differ only within one menu, the bar or one page, so each of these is checked
    // by itself and two pages may share a letter.
    ExpectNoCollision("menu bar", bar);
    ExpectNoCollision("tray menu", MenuTexts(frame.trayMenu()));
    for (int i = 0; i < sheet.tabs()->count(); ++i)
      ExpectNoCollision("sheet page", PageTexts(sheet.tabs()->widget(i)));
    ExpectNoCollision("welcome dialog", PageTexts(&welcome));
  }
}

TEST_F(TranslationTest, LoadingALanguageSwitchesTheWholeInterfaceAtOnce) {
  Start(TestConfig(dir.path()));
  TrayIcons icons;
  CMainFrame frame(app.get(), doc.get(), &icons, false);
  CWebProps sheet;
  WelcomeDialog welcome;
  // English comes last, so the way back from a translation is tested as well.
  struct Case {
    const char* code;
    const char* configuration;
    const char* trayOpen;
    const char* tab;
    const char* portLabel;
    const char* welcomeTitle;
    const char* sheetTitle;
    const char* windowTitle;
  } cases[] = {
      {"cs", "&Nastavení", "&Zobrazit okno", "Soubory", "HTTP &port:", "Vítejte v aplikaci RorAro!",
       "Konfigurace serveru", "Naslouchá na portu: 4711 - RorAro"},
      {"de", "&Konfiguration", "Fenster &anzeigen", "Dateien", "HTTP-&Port:",
       "Willkommen bei RorAro!", "Serverkonfiguration", "Lauscht auf Port: 4711 - RorAro"},
      {"en", "&Configuration", "&Open", "Files", "HTTP &Port:", "Welcome to RorAro!",
       "Server Configuration", "Listening on port: 4711 - RorAro"},
  };
  // The port is set before the loop because every expected window title contains it.
  app->listenPort = 4711;
  doc->SetTitle(std::string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Load(c.code);
    EXPECT_EQ(frame.windowTitle().toStdString(), c.windowTitle);
    EXPECT_EQ(frame.action(32774)->text().toStdString(), c.configuration);
    EXPECT_EQ(frame.trayAction(32779)->text().toStdString(), c.trayOpen);
    EXPECT_EQ(sheet.tabs()->tabText(1).toStdString(), c.tab);
    EXPECT_EQ(sheet.windowTitle().toStdString(), c.sheetTitle);
    EXPECT_TRUE(PageTexts(&sheet.server).contains(QString::fromUtf8(c.portLabel)));
    EXPECT_EQ(welcome.windowTitle().toStdString(), c.welcomeTitle);
    // The site's folder follows the language.
    EXPECT_EQ(doc->Language(), c.code);
  }
  // Error pages come from the same translation.
  Load("de");
  // The number must survive translation, and the text must differ from the English one, which
  // rules out a silent fall back to English.
  EXPECT_NE(res::String(res::kPage404).indexOf(QLatin1String("404")), -1);
  EXPECT_NE(res::String(res::kPage404), QString::fromUtf8(res::EnglishText(res::kPage404)));
}

}  // namespace
