/*
 * Exchanges a language choice and a "don't show again" flag between public fields and controls.
 * The constructor builds the controls, Prepare copies the fields into them, and accept copies them
 * back, so closing without OK leaves the fields as they were. The first show calls Prepare if the
 * caller has not; texts are set again on a language change.
 */
#include "welcome_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

WelcomeDialog::WelcomeDialog(QWidget* parent)
    : QDialog(parent), trayMode(QSystemTrayIcon::isSystemTrayAvailable()) {
  setObjectName(QStringLiteral("171"));
  auto* layout = new QVBoxLayout(this);
  chooseLabel_ = new QLabel(this);
  chooseLabel_->setObjectName(QStringLiteral("1037"));
  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("1006"));
  // Only the languages of the list can be chosen: no free text.
  combo_->setEditable(false);
  chooseLabel_->setBuddy(combo_);
  hintOpen_ = new QLabel(this);
  hintOpen_->setWordWrap(true);
  hintExit_ = new QLabel(this);
  hintExit_->setWordWrap(true);
  dontShowBox_ = new QCheckBox(this);
  dontShowBox_->setObjectName(QStringLiteral("1001"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
  connect(buttons, &QDialogButtonBox::accepted, this, &WelcomeDialog::accept);
  layout->addWidget(chooseLabel_);
  layout->addWidget(combo_);
  layout->addSpacing(8);
  layout->addWidget(hintOpen_);
  layout->addWidget(hintExit_);
  layout->addSpacing(8);
  layout->addWidget(dontShowBox_);
  layout->addWidget(buttons);
  setMinimumWidth(380);
  // Must come last: it writes into the labels and the check box made above.
  Retranslate();
}

void WelcomeDialog::Retranslate() {
  setWindowTitle(tr("Welcome to RorAro!"));
  chooseLabel_->setText(tr("Choose &language:"));
  if (trayMode) {
    hintOpen_->setText(
        tr("To open a new browser window, double-click the RorAro icon in the system tray."));
    hintExit_->setText(
        tr("To exit RorAro, choose Exit in the menu of its icon in the system tray."));
  } else {
    hintOpen_->setText(tr("To open a new browser window, choose File > Open Browser."));
    hintExit_->setText(tr("To exit RorAro, choose File > Exit or close its window."));
  }
  dontShowBox_->setText(tr("&Don't show this message in the future"));
}

void WelcomeDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QDialog::changeEvent(event);
}

void WelcomeDialog::Prepare() {
  prepared_ = true;
  // The constructor chose the hints from the trayMode of that moment; this picks them again if the
  // caller has changed it since.
  Retranslate();
  // Without this a second Prepare would list the languages twice.
  combo_->clear();
  dontShowBox_->setChecked(dontShow);
  const bool empty = languageList.empty();
  chooseLabel_->setVisible(!empty);
  combo_->setVisible(!empty);
  if (empty) return;
  const QStringList items = QString::fromStdString(languageList).split(QLatin1Char('|'));
  // Codes and names alternate; a last code without its name is dropped.
  for (int i = 0; i + 1 < items.size(); i += 2) combo_->addItem(items[i + 1], items[i]);
  // An unknown code falls back to the first entry. With "en|English|de|Deutsch" and language "de",
  // the codes are items 0 and 2, so combo row 1 is selected.
  int selected = 0;
  for (int i = 0; i < combo_->count(); ++i)
    if (combo_->itemData(i).toString().toStdString() == language) {
      selected = i;
      break;
    }
  // A list such as "en" is not empty but gives no pair, so the index is -1 and accept leaves
  // language alone.
  combo_->setCurrentIndex(combo_->count() ? selected : -1);
}

void WelcomeDialog::showEvent(QShowEvent* event) {
  // prepared_ is not reset, so fields changed after the first Prepare reach the controls only
  // through another explicit call.
  if (!prepared_) Prepare();
  QDialog::showEvent(event);
}

void WelcomeDialog::accept() {
  const int index = combo_->currentIndex();
  if (!languageList.empty() && index >= 0)
    language = combo_->itemData(index).toString().toStdString();
  dontShow = dontShowBox_->isChecked();
  QDialog::accept();
}
