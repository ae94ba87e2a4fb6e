// The shell's message boxes, file dialogs and modal dialog runs, behind one
// seam so that tests can preset the answers. The real implementation shows
// the platform's dialogs; every call is made on the main thread.
#ifndef RORARO_SHELL_PROMPTS_H
#define RORARO_SHELL_PROMPTS_H

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A message box with an OK button; returns once it is closed.
  virtual void Message(QWidget* parent, const QString& title, const QString& text) = 0;
  // The same with a warning icon, for a failure the user can mend.
  virtual void Warning(QWidget* parent, const QString& title, const QString& text) {
    Message(parent, title, text);
  }
  // An open-file dialog for an existing file. `filter` is in Qt's form
  // ("Name (*.a *.b);;Other (*)"). Returns the chosen path, or the empty
  // text when the user cancelled.
  virtual QString OpenFile(QWidget* parent, const QString& title, const QString& folder,
                           const QString& file, const QString& filter,
                           const QString& defaultSuffix) = 0;
  // Runs `dialog` modally; returns QDialog::Accepted or QDialog::Rejected.
  virtual int Run(QDialog* dialog) = 0;
};

// The message box Message and Warning show (`icon` Information or Warning),
// not yet shown; the caller owns it.
QMessageBox* NewMessageBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                           const QString& text);

// The prompts in use: the real dialogs unless a test has set its own.
Prompts& ShellPrompts();
// Installs `prompts` (not owned); null restores the real dialogs.
void SetShellPrompts(Prompts* prompts);

// Turns a filter of the form "Name|*.a;*.b;|Other|*.*||" into Qt's form.
QString QtFileFilter(const QString& pairs);

#endif  // RORARO_SHELL_PROMPTS_H
