// The welcome and language dialog: the languages of LanguageList in a
// combo box, two hints, and "&Don't show this message in the future".
#ifndef RORARO_SHELL_WELCOME_DIALOG_H
#define RORARO_SHELL_WELCOME_DIALOG_H

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;

class WelcomeDialog : public QDialog {
  Q_OBJECT

 public:
  explicit WelcomeDialog(QWidget* parent = nullptr);

  // In: the current language code; out (after OK): the chosen code.
  std::string language;
  // Exchanged with the check box; changed only by OK.
  bool dontShow = false;
  // Language codes and display names alternating, separated by "|".
  std::string languageList;
  // Whether the program lives in the system tray (the hints name the icon
  // and its menu) or in its window (they name the File menu). Set from the
  // desktop when the dialog is made; Prepare applies a change.
  bool trayMode = false;

  // Fills the controls from the three fields; Run does it before showing.
  void Prepare();
  QComboBox* combo() const { return combo_; }
  QCheckBox* dontShowBox() const { return dontShowBox_; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Retranslate();

  QLabel* chooseLabel_;
  QComboBox* combo_;
  QLabel* hintOpen_;
  QLabel* hintExit_;
  QCheckBox* dontShowBox_;
  bool prepared_ = false;
};

#endif  // RORARO_SHELL_WELCOME_DIALOG_H
