// What the shell tests share: prompts with preset answers, and an
// application object with its document over a configuration file in a
// temporary folder (writes go to that file).
#ifndef RORARO_TESTS_SHELL_SHELL_FIXTURE_H
#define RORARO_TESTS_SHELL_SHELL_FIXTURE_H

#include <gtest/gtest.h>

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "prompts.h"
#include "temp_dir.h"
#include "web_app.h"
#include "web_doc.h"

class FakePrompts : public Prompts {
 public:
  struct Shown {
    QString title, text;
  };
  std::vector<Shown> messages;
  // The answer of the next file dialogs (empty: cancelled) and what they
  // were opened with.
  QString fileAnswer;
  QStringList fileRequests;  // "title|folder|file|filter|suffix"
  // What a modal run does; by default it accepts the dialog.
  std::function<int(QDialog*)> run;
  std::vector<QString> ranDialogs;  // their window titles

  void Message(QWidget*, const QString& title, const QString& text) override {
    messages.push_back({title, text});
  }
  int warnings = 0;  // of the messages, those with a warning icon
  void Warning(QWidget* parent, const QString& title, const QString& text) override {
    ++warnings;
    Message(parent, title, text);
  }
  QString OpenFile(QWidget*, const QString& title, const QString& folder, const QString& file,
                   const QString& filter, const QString& suffix) override {
    fileRequests << QStringList{title, folder, file, filter, suffix}.join(QLatin1Char('|'));
    return fileAnswer;
  }
  int Run(QDialog* dialog) override {
    ranDialogs.push_back(dialog->windowTitle());
    if (run) return run(dialog);
    dialog->accept();
    return dialog->result();
  }
};

class ShellTest : public ::testing::Test {
 protected:
  // `config` is the text of roraro.cfg; SaveToRegistry=0 makes the writes
  // go there.
  void Start(const std::string& config);
  void SetUp() override;
  void TearDown() override;
  // A setting as the stores give it now.
  std::string Stored(const char* section, const char* key);

  TempDir dir{"roraro-shell"};
  FakePrompts prompts;
  std::unique_ptr<CWebApp> app;
  std::unique_ptr<CWebDoc> doc;

 private:
  std::string startFolder_;
};

// The standard configuration of the tests, with `extra` lines appended to
// section Server.
std::string TestConfig(const std::string& dir, const std::string& extra = std::string());

#endif  // RORARO_TESTS_SHELL_SHELL_FIXTURE_H
