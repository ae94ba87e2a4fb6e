#include "prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <memory>

namespace {

class RealPrompts : public Prompts {
 public:
  void Message(QWidget* parent, const QString& title, const QString& text) override {
    std::unique_ptr<QMessageBox> box(NewMessageBox(QMessageBox::Information, parent, title, text));
    box->exec();
  }
  void Warning(QWidget* parent, const QString& title, const QString& text) override {
    std::unique_ptr<QMessageBox> box(NewMessageBox(QMessageBox::Warning, parent, title, text));
    box->exec();
  }

  QString OpenFile(QWidget* parent, const QString& title, const QString& folder,
                   const QString& file, const QString& filter,
                   const QString& defaultSuffix) override {
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(defaultSuffix);
    if (!file.isEmpty()) dialog.selectFile(file);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().front();
  }

  int Run(QDialog* dialog) override { return dialog->exec(); }
};

RealPrompts gReal;
Prompts* gPrompts = &gReal;

}  // namespace

QMessageBox* NewMessageBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                           const QString& text) {
  auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
  box->setObjectName(icon == QMessageBox::Warning ? QStringLiteral("warning")
                                                  : QStringLiteral("message"));
  return box;
}

Prompts& ShellPrompts() { return *gPrompts; }

void SetShellPrompts(Prompts* prompts) { gPrompts = prompts ? prompts : &gReal; }

QString QtFileFilter(const QString& pairs) {
  // Names and pattern lists alternate; the list ends at the first empty
  // item (the closing "||"). Patterns are ";"-separated with a trailing ";".
  const QStringList items = pairs.split(QLatin1Char('|'));
  QStringList filters;
  // "Log Files|*.log;|All Files|*.*||" splits into six items; the pairs at 0 and 2 are used and
  // the empty item at 4 ends the loop, giving "Log Files (*.log);;All Files (*)".
  for (int i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].isEmpty()) break;
    QStringList patterns = items[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : patterns) {
      p = p.trimmed();
      // As a wildcard "*.*" would demand a dot in the name.
      if (p == QLatin1String("*.*")) p = QStringLiteral("*");
    }
    filters << QStringLiteral("%1 (%2)").arg(items[i], patterns.join(QLatin1Char(' ')));
  }
  return filters.join(QStringLiteral(";;"));
}
