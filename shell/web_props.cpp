#include "web_props.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "autostart.h"
#include "interp.h"
#include "prompts.h"
#include "string_table.h"
#include "web_app.h"
#include "web_doc.h"

namespace {

QLineEdit* MakeEdit(QWidget* parent, int id) {
  auto* edit = new QLineEdit(parent);
  // The number as text is the widget's object name. Numbers repeat between pages: 1002 is an edit
  // on the Server page and a button on the Files page, so a lookup by name should start from the
  // page.
  edit->setObjectName(QString::number(id));
  return edit;
}

template <typename T>
T* Named(T* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The framework's exchange of a signed integer: surrounding blanks are
// allowed, anything else that is not a decimal int is refused.
bool TakeInt(QLineEdit* edit, int* value) {
  // " 80 " is taken as 80; an empty text, "80x" or a number too large for an int is refused, and
  // *value then keeps what it had.
  bool ok = false;
  const int parsed = edit->text().trimmed().toInt(&ok, 10);
  if (ok) *value = parsed;
  return ok;
}

// The folder part of a chosen file, ending with a separator.
QString FolderOf(const QString& path) {
  QString folder = QFileInfo(path).absolutePath();
  // "/srv/www/index.html" gives "/srv/www/"; for "/index.html" the folder "/" already ends with
  // the separator and is not doubled.
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// The default of a setting, from the settings table.
int DefaultInt(const char* section, const char* key) {
  const SettingRow* row = FindSetting(section, key);
  // A setting without a row in the table counts as 0.
  return row ? std::atoi(row->def) : 0;
}

}  // namespace

void CPropertyPage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QWidget::changeEvent(event);
}

// --- Server ----------------------------------------------------------------

CServer::CServer(QWidget* parent) : CPropertyPage(parent) {
  setObjectName(QStringLiteral("103"));
  auto* grid = new QGridLayout(this);
  const int ids[3] = {1000, 1001, 1002};
  for (int i = 0; i < 3; ++i) {
    labels_[i] = new QLabel(this);
    edits_[i] = MakeEdit(this, ids[i]);
    labels_[i]->setBuddy(edits_[i]);
    grid->addWidget(labels_[i], i, 0);
    grid->addWidget(edits_[i], i, 1);
  }
  portHint_ = new QLabel(this);
  portHint_->setObjectName(QStringLiteral("portHint"));
  grid->addWidget(portHint_, 0, 2);
  defaults_ = Named(new QPushButton(this), 1010);
  connect(defaults_, &QPushButton::clicked, this, &CServer::OnDefaults);
  grid->addWidget(defaults_, 3, 1, Qt::AlignRight);
  autostartBox_ = new QCheckBox(this);
  autostartBox_->setObjectName(QStringLiteral("autostart"));
  grid->addWidget(autostartBox_, 4, 0, 1, 2);
  grid->setRowStretch(5, 1);
  Retranslate();
}

void CServer::Retranslate() {
  labels_[0]->setText(tr("HTTP &Port:"));
  labels_[1]->setText(tr("Idle Disonnect &Timeout:"));
  labels_[2]->setText(tr("Max Number of &Connects:"));
  portHint_->setText(tr("0: any free port"));
  defaults_->setText(tr("&Defaults"));
  autostartBox_->setText(tr("&Start with the desktop session"));
}

void CServer::Fill() {
  edits_[0]->setText(QString::number(port));
  edits_[1]->setText(QString::number(timeout));
  edits_[2]->setText(QString::number(connections));
  autostartBox_->setChecked(autostart);
}

bool CServer::Take() {
  int* fields[3] = {&port, &timeout, &connections};
  int values[3] = {port, timeout, connections};
  // Nothing is taken over unless all three are numbers in their range.
  for (int i = 0; i < 3; ++i) {
    const bool number = TakeInt(edits_[i], &values[i]);
    if (!number || values[i] < kServerBounds[i].min || values[i] > kServerBounds[i].max) {
      ShellPrompts().Message(this, res::String(res::kAppTitle),
                             tr("%1 Please enter a number from %2 to %3.")
                                 .arg(QString(labels_[i]->text()).remove(QLatin1Char('&')))
                                 .arg(kServerBounds[i].min)
                                 .arg(kServerBounds[i].max));
      edits_[i]->setFocus();
      edits_[i]->selectAll();
      return false;
    }
  }
  for (int i = 0; i < 3; ++i) *fields[i] = values[i];
  autostart = autostartBox_->isChecked();
  return true;
}

// Changes the edits alone; the fields follow at the next Take, so Cancel still discards the
// defaults. The autostart box is left as it is.
void CServer::OnDefaults() {
  edits_[0]->setText(QString::number(DefaultInt("Server", "PortNumber")));
  edits_[1]->setText(QString::number(DefaultInt("Server", "Timeout")));
  edits_[2]->setText(QString::number(DefaultInt("Server", "MaxClients")));
}

// --- Files -------------------------------------------------------------------

CHTML::CHTML(QWidget* parent) : CPropertyPage(parent) {
  setObjectName(QStringLiteral("105"));
  auto* grid = new QGridLayout(this);
  folderEdit_ = MakeEdit(this, 1003);
  templateEdit_ = MakeEdit(this, 1005);
  defaultEdit_ = MakeEdit(this, 1004);
  browse_[0] = Named(new QPushButton(this), 1002);
  browse_[1] = Named(new QPushButton(this), 1006);
  // Same order as the label texts in Retranslate, so each label gets the right buddy and row.
  QLineEdit* edits[3] = {folderEdit_, templateEdit_, defaultEdit_};
  for (int i = 0; i < 3; ++i) {
    labels_[i] = new QLabel(this);
    labels_[i]->setBuddy(edits[i]);
    grid->addWidget(labels_[i], i, 0);
    grid->addWidget(edits[i], i, 1);
  }
  grid->addWidget(browse_[0], 0, 2);
  grid->addWidget(browse_[1], 1, 2);
  grid->setRowStretch(3, 1);
  // The button's number is passed on, because one handler serves both buttons.
  connect(browse_[0], &QPushButton::clicked, this, [this] { OnBrowse(1002); });
  connect(browse_[1], &QPushButton::clicked, this, [this] { OnBrowse(1006); });
  Retranslate();
}

void CHTML::Retranslate() {
  labels_[0]->setText(tr("&HTML Folder:"));
  labels_[1]->setText(tr("&Templates:"));
  labels_[2]->setText(tr("Default &File:"));
  browse_[0]->setText(tr("&Browse..."));
  // Has another accelerator letter than the first button, as both are on the same page, and a
  // context note that keeps their translations apart.
  browse_[1]->setText(tr("B&rowse...", "template folder"));
}

void CHTML::Fill() {
  folderEdit_->setText(Text(folder));
  templateEdit_->setText(Text(templateFolder));
  defaultEdit_->setText(Text(defaultFile));
}

bool CHTML::Take() {
  folder = folderEdit_->text().toStdString();
  templateFolder = templateEdit_->text().toStdString();
  defaultFile = defaultEdit_->text().toStdString();
  return true;
}

void CHTML::OnBrowse(int button) {
  // Selects the edit that receives the folder: the template edit for 1006, the HTML folder edit
  // otherwise.
  QLineEdit* folderEdit = button == 1006 ? templateEdit_ : folderEdit_;
  // Relative paths resolve against the current folder, so the one in force before the dialog is
  // put back at the end, also after a cancel.
  const QString remembered = QDir::currentPath();
  const QString picked = ShellPrompts().OpenFile(
      this, tr("Default HTML File Select"), folderEdit->text(), defaultEdit_->text(),
      QtFileFilter(res::String(res::kHtmlFileFilter)), QStringLiteral("html"));
  if (!picked.isEmpty()) {
    // The picked file is split in two: "/srv/www/index.html" puts "/srv/www/" in the chosen folder
    // edit and "index.html" in the default file edit.
    folderEdit->setText(FolderOf(picked));
    defaultEdit_->setText(QFileInfo(picked).fileName());
    // Brings the fields level with all three edits at once, without waiting for OK.
    Take();
  }
  QDir::setCurrent(remembered);
}

// --- Logging -----------------------------------------------------------------

CLogging::CLogging(QWidget* parent) : CPropertyPage(parent) {
  setObjectName(QStringLiteral("106"));
  auto* grid = new QGridLayout(this);
  enableBox_ = Named(new QCheckBox(this), 1038);
  label_ = new QLabel(this);
  pathEdit_ = MakeEdit(this, 1005);
  label_->setBuddy(pathEdit_);
  browse_ = Named(new QPushButton(this), 1006);
  grid->addWidget(enableBox_, 0, 0, 1, 3);
  grid->addWidget(label_, 1, 0);
  grid->addWidget(pathEdit_, 1, 1);
  grid->addWidget(browse_, 1, 2);
  grid->setRowStretch(2, 1);
  connect(browse_, &QPushButton::clicked, this, &CLogging::OnBrowse);
  Retranslate();
}

void CLogging::Retranslate() {
  enableBox_->setText(tr("&Enable Logging"));
  label_->setText(tr("Base &Path:"));
  browse_->setText(tr("&Browse..."));
}

void CLogging::Fill() {
  enableBox_->setChecked(enable);
  pathEdit_->setText(Text(logFile));
}

bool CLogging::Take() {
  enable = enableBox_->isChecked();
  logFile = pathEdit_->text().toStdString();
  return true;
}

void CLogging::OnBrowse() {
  const QString remembered = QDir::currentPath();
  // The dialog wants folder and name apart: "logs/access.log" opens in "logs" with "access.log"
  // selected.
  const QFileInfo current(pathEdit_->text());
  const QString picked = ShellPrompts().OpenFile(
      this, tr("Log File Select"), current.path(), current.fileName(),
      QtFileFilter(tr("Log Files|*.log;|All Files|*.*||")), QStringLiteral("log"));
  if (!picked.isEmpty()) {
    // Here the whole path is kept, unlike on the Files page, which separates folder and name.
    pathEdit_->setText(picked);
    logFile = picked.toStdString();
  }
  QDir::setCurrent(remembered);
}

// --- Status --------------------------------------------------------------------

CStatus::CStatus(QWidget* parent) : CPropertyPage(parent) {
  setObjectName(QStringLiteral("107"));
  auto* layout = new QVBoxLayout(this);
  // Not in numeric order: the positions are what Retranslate, Fill and Take go by, with 0 for
  // status output, 1 for debug output and 2 for name lookup.
  const int ids[3] = {1039, 1041, 1040};
  for (int i = 0; i < 3; ++i) {
    boxes_[i] = Named(new QCheckBox(this), ids[i]);
    layout->addWidget(boxes_[i]);
  }
  layout->addStretch(1);
  Retranslate();
}

void CStatus::Retranslate() {
  boxes_[0]->setText(tr("Enable Status &Output"));
  boxes_[1]->setText(tr("Enable &Debug Output"));
  boxes_[2]->setText(tr("Enable Client &Name Lookup"));
}

void CStatus::Fill() {
  boxes_[0]->setChecked(enable);
  boxes_[1]->setChecked(debug);
  boxes_[2]->setChecked(clientName);
}

bool CStatus::Take() {
  enable = boxes_[0]->isChecked();
  debug = boxes_[1]->isChecked();
  clientName = boxes_[2]->isChecked();
  return true;
}

// --- Alerts ------------------------------------------------------------------------

CAlert::CAlert(QWidget* parent) : CPropertyPage(parent) {
  setObjectName(QStringLiteral("108"));
  auto* layout = new QVBoxLayout(this);
  soundBox_ = Named(new QCheckBox(this), 1022);
  iconBox_ = Named(new QCheckBox(this), 1017);
  layout->addWidget(soundBox_);
  layout->addWidget(iconBox_);
  auto* row = new QHBoxLayout;
  // Index 0 is the picture of the idle icon and 1 that of the active icon, as in the group titles.
  const int pictureIds[2] = {1021, 1018};
  for (int i = 0; i < 2; ++i) {
    groups_[i] = new QGroupBox(this);
    auto* inner = new QVBoxLayout(groups_[i]);
    pictures_[i] = Named(new QLabel(groups_[i]), pictureIds[i]);
    pictures_[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    inner->addWidget(pictures_[i]);
    row->addWidget(groups_[i]);
  }
  layout->addLayout(row);
  layout->addStretch(1);
  Retranslate();
}

void CAlert::Retranslate() {
  soundBox_->setText(tr("Enable &Sound Notification"));
  iconBox_->setText(tr("Enable &Icon Connection Notification"));
  groups_[0]->setTitle(tr("Idle Icon"));
  groups_[1]->setTitle(tr("Active Icon"));
}

void CAlert::Fill() {
  soundBox_->setChecked(sound);
  iconBox_->setChecked(icon);
  for (int i = 0; i < 2; ++i)
    pictures_[i]->setPixmap(icons ? (*icons)[size_t(i) + 1].pixmap(32, 32) : QPixmap());
}

bool CAlert::Take() {
  sound = soundBox_->isChecked();
  icon = iconBox_->isChecked();
  return true;
}

// --- The sheet -----------------------------------------------------------------------

CWebProps::CWebProps(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  // The order gives the tab numbers used in Retranslate. The pages are members of the sheet and
  // addTab makes them children of the tab widget; as members they are destroyed before QDialog
  // deletes its children, and leave their parent then, so none is deleted twice.
  for (CPropertyPage* page :
       {static_cast<CPropertyPage*>(&server), static_cast<CPropertyPage*>(&html),
        static_cast<CPropertyPage*>(&logging), static_cast<CPropertyPage*>(&status),
        static_cast<CPropertyPage*>(&alert)})
    tabs_->addTab(page, QString());
  layout->addWidget(tabs_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CWebProps::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CWebProps::reject);
  layout->addWidget(buttons);
  setMinimumWidth(460);
  Retranslate();
}

void CWebProps::Retranslate() {
  setWindowTitle(res::String(res::kSheetTitle));
  tabs_->setTabText(0, tr("Server"));
  tabs_->setTabText(1, tr("Files"));
  tabs_->setTabText(2, tr("Logging"));
  tabs_->setTabText(3, tr("Status"));
  tabs_->setTabText(4, tr("Alerts"));
}

void CWebProps::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QDialog::changeEvent(event);
}

void CWebProps::FillPages() {
  // The cast relies on each tab holding a CPropertyPage, as the constructor arranges; accept does
  // the same.
  for (int i = 0; i < tabs_->count(); ++i) static_cast<CPropertyPage*>(tabs_->widget(i))->Fill();
}

// Takes over from QDialog's own accept, so OK closes the sheet only when all pages agree. At the
// first refusal that page's tab is brought to the front and the later pages are not asked.
void CWebProps::accept() {
  for (int i = 0; i < tabs_->count(); ++i) {
    auto* page = static_cast<CPropertyPage*>(tabs_->widget(i));
    if (!page->Take()) {
      tabs_->setCurrentIndex(i);
      return;
    }
  }
  QDialog::accept();
}

void FillSheet(CWebProps* sheet, const CWebApp* app, const TrayIcons* icons) {
  sheet->server.port = app->portNumber;
  sheet->server.timeout = app->timeout;
  sheet->server.connections = app->maxClients;
  // Autostart is not among the application's settings; the state comes from the autostart entry
  // itself.
  sheet->server.autostart = AutostartEnabled();
  sheet->html.folder = app->htmlBox;
  sheet->html.templateFolder = app->templateBox;
  sheet->html.defaultFile = app->htmlDefault;
  sheet->logging.enable = app->loggingEnable != 0;
  sheet->logging.logFile = app->loggingLogFile;
  sheet->status.enable = app->statusEnable != 0;
  sheet->status.debug = app->statusDebug != 0;
  sheet->status.clientName = app->statusClientName != 0;
  sheet->alert.sound = app->soundNotify != 0;
  sheet->alert.icon = app->iconNotify != 0;
  sheet->alert.icons = icons;
  // Has to come last, as the widgets are filled from the fields set above.
  sheet->FillPages();
}

void ApplySheet(const CWebProps& sheet, CWebApp* app, CWebDoc* doc, QWidget* frame) {
  const bool portChanged = sheet.server.port != app->portNumber;
  // A server that could not listen at start tries the new port at once;
  // one that listens keeps its port until the next start.
  const bool tryNow = portChanged && !app->listening && doc;
  if (portChanged && !tryNow)
    ShellPrompts().Message(frame, res::String(res::kAppTitle), res::String(res::kPortChanged));
  app->portNumber = sheet.server.port;
  app->maxClients = sheet.server.connections;
  app->timeout = sheet.server.timeout;

  app->htmlBox = sheet.html.folder;
  app->templateBox = sheet.html.templateFolder;
  app->ApplyTemplateBox();
  app->htmlDefault = sheet.html.defaultFile;

  const int enable = sheet.logging.enable ? 1 : 0;
  const bool logChanged =
      enable != app->loggingEnable || sheet.logging.logFile != app->loggingLogFile;
  app->loggingEnable = enable;
  app->loggingLogFile = sheet.logging.logFile;
  if (logChanged && frame)
    QMetaObject::invokeMethod(frame, "OnLogSettingsChanged", Qt::QueuedConnection);

  app->statusEnable = sheet.status.enable ? 1 : 0;
  app->statusClientName = sheet.status.clientName ? 1 : 0;
  app->statusDebug = sheet.status.debug ? 1 : 0;
  app->soundNotify = sheet.alert.sound ? 1 : 0;
  app->iconNotify = sheet.alert.icon ? 1 : 0;
  app->SaveSettings();
  if (tryNow && !doc->StartListening())
    ShellPrompts().Warning(frame, res::String(res::kAppTitle),
                           QString::fromStdString(doc->listenError()));

  if (sheet.server.autostart != AutostartEnabled()) {
    const QString config =
        QString::fromStdString(app->configOverride.empty() ? std::string() : app->configPath);
    if (!SetAutostart(sheet.server.autostart, QCoreApplication::applicationFilePath(), config))
      ShellPrompts().Message(frame, res::String(res::kAppTitle),
                             QCoreApplication::translate("CServer",
                                                         "The autostart entry %1 could not be "
                                                         "written.")
                                 .arg(AutostartPath()));
  }
}
