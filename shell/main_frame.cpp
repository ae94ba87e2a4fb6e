/*
 * Builds the main window and the tray icon and keeps both in step with the document and the
 * settings. Commands are created once without texts; Retranslate supplies the texts and
 * UpdateCommands the enabled states, and both run again whenever the server starts or fails to
 * listen. The document's signals, a periodic timer and the event loop's idle moments drive the
 * tray image. Closing the window only hides it until OnExit has set exitAllowed; after that,
 * CloseFrame ends the program.
 */
#include "main_frame.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "alert_sound.h"
#include "language.h"
#include "lock_keys.h"
#include "prompts.h"
#include "string_table.h"
#include "vdk.h"
#include "web_app.h"
#include "web_doc.h"
#include "web_props.h"
#include "web_view.h"
#include "welcome_dialog.h"

// The images of the resource file live in this static library; a program
// that links it gets them only when something asks for them by name.
static void InitShellResources() {
  // The static initialiser runs once, however often the function is called. Q_INIT_RESOURCE cannot
  // be used inside a namespace, so this function has to stay outside the anonymous one below.
  static const bool done = [] {
    Q_INIT_RESOURCE(roraro);
    return true;
  }();
  (void)done;
}

namespace {

// The prompt resources hold "status-bar text\ntooltip".
void SetPrompt(QAction* action, int id) {
  const QString prompt = res::String(id);
  // "Clear status window\nClear" gives the status tip "Clear status window" and the tooltip
  // "Clear". A text without a line break, as a translation might have, serves as both.
  const qsizetype cut = prompt.indexOf(QLatin1Char('\n'));
  action->setStatusTip(cut < 0 ? prompt : prompt.left(cut));
  action->setToolTip(cut < 0 ? prompt : prompt.mid(cut + 1));
}

// Zero and negative periods become one second, since a QTimer with interval 0 fires on every pass
// of the event loop. So 0 gives 1000 and 30 gives 30000.
int TimerMilliseconds(int seconds) { return seconds > 0 ? seconds * 1000 : 1000; }

}  // namespace

// The order of the steps matters: menus, toolbar and status bar look up entries of actions_, the
// tray icon needs trayMenu_, and Retranslate touches all of them. The application, document and
// icons are borrowed and must stay alive while the window is in use.
CMainFrame::CMainFrame(CWebApp* app, CWebDoc* doc, const TrayIcons* icons, bool trayAvailable,
                       QWidget* parent)
    : QMainWindow(parent), app_(app), doc_(doc), icons_(icons) {
  InitShellResources();
  setObjectName(QStringLiteral("RorAro32"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/roraro.svg")));
  resize(640, 420);
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  CreateViews();
  tray_ = new TrayIcon(icons_, trayAvailable, this);
  CreateTrayIcon();
  ConnectDocument();
  Retranslate();
  UpdateCommands();

  // Remembers the setting in seconds as it was when the timer started, so that OnTimer can notice
  // a change.
  timerPeriod_ = app_->sanity;
  connect(&timer_, &QTimer::timeout, this, &CMainFrame::OnTimer);
  timer_.start(TimerMilliseconds(timerPeriod_));
}

// After a normal exit CloseFrame has already done both steps, so each of them runs a second time
// here.
CMainFrame::~CMainFrame() {
  timer_.stop();
  if (tray_) tray_->Delete();
}

// Fills the two action tables that the rest of the window reads by command id. The window is the
// parent of each action and so deletes it. Texts are left empty for Retranslate.
void CMainFrame::CreateActions() {
  struct Row {
    int id;
    QKeySequence shortcut;
    const char* icon;
    void (CMainFrame::*handler)();
  };
  const Row rows[] = {
      {kOpenBrowser, {}, nullptr, &CMainFrame::OnOpenBrowser},
      {kLanguage, {}, nullptr, &CMainFrame::OnLanguage},
      {kConfiguration, QKeySequence(Qt::CTRL | Qt::Key_P), ":/icons/configuration.svg",
       &CMainFrame::OnConfiguration},
      {kExit, {}, nullptr, &CMainFrame::OnExit},
      {kToolbar, {}, nullptr, nullptr},
      {kStatusBar, {}, nullptr, nullptr},
      {kClearView, QKeySequence(Qt::CTRL | Qt::Key_Y), ":/icons/clear.svg",
       &CMainFrame::OnClearView},
      {kAbout, QKeySequence(Qt::Key_F1), ":/icons/about.svg", &CMainFrame::OnAbout},
  };
  for (const Row& row : rows) {
    auto* a = new QAction(this);
    a->setData(row.id);
    if (!row.shortcut.isEmpty()) a->setShortcut(row.shortcut);
    if (row.icon) a->setIcon(QIcon(QString::fromLatin1(row.icon)));
    // Toolbar and status bar have no handler: their toggled signals are connected straight to the
    // bars when those are created.
    if (row.handler) connect(a, &QAction::triggered, this, row.handler);
    actions_[row.id] = a;
  }
  // The icon's menu has actions of its own: its texts differ ("Language..."
  // has no accelerator there) and two of them can be removed.
  const Row trayRows[] = {
      {kOpenBrowser, {}, nullptr, &CMainFrame::OnOpenBrowser},
      {kLanguage, {}, nullptr, &CMainFrame::OnLanguage},
      {kOpen, {}, nullptr, &CMainFrame::OnOpen},
      {kConfiguration, {}, nullptr, &CMainFrame::OnConfiguration},
      {kExit, {}, nullptr, &CMainFrame::OnExit},
  };
  for (const Row& row : trayRows) {
    auto* a = new QAction(this);
    a->setData(row.id);
    connect(a, &QAction::triggered, this, row.handler);
    trayActions_[row.id] = a;
  }
  // Ticked before anything listens to toggled, so setting the initial state calls no slot.
  actions_[kToolbar]->setCheckable(true);
  actions_[kToolbar]->setChecked(true);
  actions_[kStatusBar]->setCheckable(true);
  actions_[kStatusBar]->setChecked(true);
}

// Menus and toolbar share the same action objects, so disabling or ticking a command once shows
// everywhere. The tray menu uses the separate set.
void CMainFrame::CreateMenus() {
  fileMenu_ = menuBar()->addMenu(QString());
  fileMenu_->addAction(actions_[kOpenBrowser]);
  fileMenu_->addAction(actions_[kLanguage]);
  fileMenu_->addAction(actions_[kConfiguration]);
  fileMenu_->addSeparator();
  fileMenu_->addAction(actions_[kExit]);
  viewMenu_ = menuBar()->addMenu(QString());
  viewMenu_->addAction(actions_[kToolbar]);
  viewMenu_->addAction(actions_[kStatusBar]);
  viewMenu_->addSeparator();
  viewMenu_->addAction(actions_[kClearView]);
  helpMenu_ = menuBar()->addMenu(QString());
  helpMenu_->addAction(actions_[kAbout]);
  // Settings can change while the window is open, so the enabled states are worked out afresh just
  // before a menu appears.
  for (QMenu* m : {fileMenu_, viewMenu_, helpMenu_})
    connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);

  trayMenu_ = new QMenu(this);
  trayMenu_->addAction(trayActions_[kOpenBrowser]);
  trayMenu_->addAction(trayActions_[kLanguage]);
  trayMenu_->addAction(trayActions_[kOpen]);
  trayMenu_->addAction(trayActions_[kConfiguration]);
  trayMenu_->addSeparator();
  trayMenu_->addAction(trayActions_[kExit]);
  connect(trayMenu_, &QMenu::aboutToShow, this, &CMainFrame::PrepareTrayMenu);
}

void CMainFrame::CreateToolBar() {
  toolBar_ = addToolBar(QString());
  toolBar_->setObjectName(QStringLiteral("toolbar"));
  toolBar_->addAction(actions_[kConfiguration]);
  toolBar_->addSeparator();
  toolBar_->addAction(actions_[kClearView]);
  toolBar_->addSeparator();
  toolBar_->addAction(actions_[kAbout]);
  connect(actions_[kToolbar], &QAction::toggled, toolBar_, &QToolBar::setVisible);
  // Closing the toolbar from its own context menu unticks the command.
  connect(toolBar_, &QToolBar::visibilityChanged, this, [this](bool shown) {
    // Hiding the whole window also reports the toolbar as invisible. Without this test the command
    // would be unticked then, and the toolbar would stay away when the window returns. The two
    // connections do not chase each other, because setChecked with an unchanged value emits
    // nothing.
    if (!isHidden()) actions_[kToolbar]->setChecked(shown);
  });
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  // The message pane: "Ready" at rest; a command's prompt covers it while
  // the pointer is on the command.
  ready_ = new QLabel(bar);
  // The stretch of 1 gives this pane the free width. Temporary messages cover it but not the
  // permanent indicators added below.
  bar->addWidget(ready_, 1);
  for (QLabel*& label : indicators_) {
    label = new QLabel(bar);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    bar->addPermanentWidget(label);
  }
  connect(actions_[kStatusBar], &QAction::toggled, bar, &QStatusBar::setVisible);
  // Polled only while the window shows (showEvent, hideEvent): a hidden
  // program must not wake up for it.
  connect(&lockTimer_, &QTimer::timeout, this, &CMainFrame::UpdateLockIndicators);
  // Sets only the interval; showEvent starts the timer. A key press in another program shows up
  // within about half a second.
  lockTimer_.setInterval(500);
}

// Reads the keys at once, so the indicators are not out of date until the first tick.
void CMainFrame::showEvent(QShowEvent* event) {
  UpdateLockIndicators();
  lockTimer_.start();
  QMainWindow::showEvent(event);
}

void CMainFrame::hideEvent(QHideEvent* event) {
  lockTimer_.stop();
  QMainWindow::hideEvent(event);
}

void CMainFrame::CreateViews() {
  // Two panes that split one above the other; the second starts closed and
  // is opened by dragging the handle.
  splitter_ = new QSplitter(Qt::Vertical, this);
  // The loop variable is a reference to the pointer, so the new views are stored in views_ itself.
  for (CWebView*& v : views_) {
    v = new CWebView(doc_, splitter_);
    splitter_->addWidget(v);
  }
  splitter_->setChildrenCollapsible(true);
  // The sizes act as proportions: the first pane gets all the height. A size of 0 closes the
  // second one only because collapsing is allowed.
  splitter_->setSizes({1, 0});
  setCentralWidget(splitter_);
}

void CMainFrame::CreateTrayIcon() {
  tray_->Create(res::String(res::kTrayTip), trayMenu_);
  // Image 1 is the idle one; from here on SetTrayState picks the image.
  tray_->SetIcon(1);
  connect(tray_, &TrayIcon::doubleClicked, this, &CMainFrame::OnOpenBrowser);
}

// Two flags record how listening went. titled_ stays set after the first success, while
// notListening_ follows the latest outcome and takes precedence in the title and the commands.
void CMainFrame::ConnectDocument() {
  // The document's title is the English "Listening on port: N"; the window
  // shows the same in the interface's language.
  connect(doc_, &CWebDoc::titleChanged, this, [this](const QString&) {
    titled_ = true;
    notListening_ = false;
    Retranslate();
    UpdateCommands();
  });
  connect(doc_, &CWebDoc::listenFailed, this, [this](const QString&) {
    notListening_ = true;
    Retranslate();
    UpdateCommands();
  });
  connect(doc_, &CWebDoc::requestStarted, this, &CMainFrame::OnRequestStarted);
  connect(doc_, &CWebDoc::clientsChanged, this, &CMainFrame::SetTrayState);
  // The framework's idle processing: each time the event loop is about to
  // wait, the icon catches up with the connections.
  if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance())
    connect(loop, &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { SetTrayState(doc_->clientCount() > 0); });
}

// Builds each text from the current state and language, never from the text shown before, so it
// can be called any number of times.
void CMainFrame::Retranslate() {
  const QString appTitle = res::String(res::kAppTitle);
  QString title;
  // A failure on port 80 reads "Not listening: port 80 cannot be used - RorAro". Until the
  // document has reported either outcome the title is just "RorAro".
  if (notListening_)
    title = tr("Not listening: port %1 cannot be used").arg(app_->portNumber);
  else if (titled_)
    title = tr("Listening on port: %1").arg(app_->listenPort);
  setWindowTitle(title.isEmpty() ? appTitle : title + QStringLiteral(" - ") + appTitle);
  fileMenu_->setTitle(tr("&File"));
  viewMenu_->setTitle(tr("&View"));
  helpMenu_->setTitle(tr("&Help"));
  toolBar_->setWindowTitle(tr("Toolbar"));
  actions_[kOpenBrowser]->setText(tr("Open &Browser"));
  actions_[kLanguage]->setText(tr("&Language..."));
  actions_[kConfiguration]->setText(tr("&Configuration"));
  actions_[kExit]->setText(tr("E&xit"));
  actions_[kToolbar]->setText(tr("&Toolbar"));
  actions_[kStatusBar]->setText(tr("Status &Bar"));
  actions_[kClearView]->setText(tr("Clear &View Window"));
  actions_[kAbout]->setText(tr("&About RorAro..."));
  // The second argument is a disambiguation: a translation can word the tray's entry differently,
  // or give it another accelerator, although the English text is the same.
  trayActions_[kOpenBrowser]->setText(tr("Open &Browser", "tray"));
  trayActions_[kLanguage]->setText(tr("Language...", "tray"));
  trayActions_[kOpen]->setText(tr("&Open", "tray"));
  trayActions_[kConfiguration]->setText(tr("&Configuration", "tray"));
  trayActions_[kExit]->setText(tr("E&xit", "tray"));
  const std::pair<int, int> prompts[] = {
      {kConfiguration, res::kPromptConfiguration},
      {kClearView, res::kPromptClearView},
      {kOpenBrowser, res::kPromptOpenBrowser},
      {kLanguage, res::kPromptLanguage},
      {kAbout, res::kPromptAbout},
      {kExit, res::kPromptExit},
      {kToolbar, res::kPromptToolbar},
      {kStatusBar, res::kPromptStatusBar},
  };
  for (const auto& [command, prompt] : prompts) SetPrompt(actions_[command], prompt);
  // Open exists only in the tray's set, so it is missing from the loop above.
  SetPrompt(trayActions_[kOpen], res::kPromptOpen);
  ready_->setText(res::String(res::kIdleMessage));
  tray_->SetTip(res::String(res::kTrayTip));
  // The indicators' captions are translated too, and so are their widths measured again.
  UpdateLockIndicators();
}

// Qt sends LanguageChange when a translator is installed or removed, so loading a language updates
// the window without a direct call to Retranslate.
void CMainFrame::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QMainWindow::changeEvent(event);
}

// Null for an unknown id, and for Open, which is only in trayAction. Searching with find avoids
// adding an empty entry, as the index operator would.
QAction* CMainFrame::action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QAction* CMainFrame::trayAction(int id) const {
  auto it = trayActions_.find(id);
  return it == trayActions_.end() ? nullptr : it->second;
}

// Panes are 0 and 1; other numbers give null.
CWebView* CMainFrame::view(int pane) const {
  return pane >= 0 && pane < 2 ? views_[pane] : nullptr;
}

// The conditions are repeated in the handlers and in PrepareTrayMenu, so a changed rule has to be
// changed there as well.
void CMainFrame::UpdateCommands() {
  const bool language = !app_->languageList.empty();
  // While the server could not listen, the sheet is where the port is
  // mended, whatever ConfigMenu says.
  const bool configuration = app_->configMenu != 0 || notListening_;
  const bool open = app_->statusMenu != 0;
  actions_[kLanguage]->setEnabled(language);
  actions_[kConfiguration]->setEnabled(configuration);
  trayActions_[kLanguage]->setEnabled(language);
  trayActions_[kConfiguration]->setEnabled(configuration);
  trayActions_[kOpen]->setEnabled(open);
}

// In the tray menu, Open and Configuration disappear when they are not allowed, while Language is
// only greyed out.
void CMainFrame::PrepareTrayMenu() {
  UpdateCommands();
  trayActions_[kOpen]->setVisible(app_->statusMenu != 0);
  trayActions_[kConfiguration]->setVisible(app_->configMenu != 0 || notListening_);
}

void CMainFrame::UpdateLockIndicators() {
  bool on[3] = {false, false, false};
  // The result can be ignored: on failure all three flags are false and the panes stay blank. The
  // order of the flags must match that of the ids below.
  LockKeyStates(&on[0], &on[1], &on[2]);
  const int ids[3] = {res::kIndicatorCaps, res::kIndicatorNum, res::kIndicatorScroll};
  for (int i = 0; i < 3; ++i) {
    const QString text = res::String(ids[i]);
    // The pane keeps its width when the key is off, as a blank.
    indicators_[i]->setMinimumWidth(indicators_[i]->fontMetrics().horizontalAdvance(text) + 8);
    indicators_[i]->setText(on[i] ? text : QString());
  }
}

void CMainFrame::OnOpenBrowser() { app_->OpenBrowser(app_->htmlOpen); }

void CMainFrame::OnLanguage() {
  if (app_->languageList.empty()) return;
  RunLanguageCommand(app_, this);
}

// Only an accepted sheet reaches ApplySheet. The guard lets the sheet open after a failed listen
// even with configMenu 0.
void CMainFrame::OnConfiguration() {
  if (app_->configMenu == 0 && !notListening_) return;
  CWebProps sheet(this);
  FillSheet(&sheet, app_, icons_);
  if (ShellPrompts().Run(&sheet) == QDialog::Accepted) ApplySheet(sheet, app_, doc_, this);
}

void CMainFrame::OnOpen() {
  if (app_->statusMenu == 0) return;
  // showNormal brings back a hidden or minimised window; the next two calls put it in front and
  // ask for the keyboard focus.
  showNormal();
  raise();
  activateWindow();
}

void CMainFrame::OnClearView() {
  // The document and both panes are cleared together, so that none is left with lines the others
  // have dropped.
  doc_->ClearStatusLines();
  for (CWebView* v : views_) v->ClearLines();
}

// The dialog lives on the stack and owns its child widgets, so everything goes when the function
// returns. Its texts are fetched on each opening and so follow the current language.
void CMainFrame::OnAbout() {
  QDialog about(this);
  about.setObjectName(QStringLiteral("about"));
  about.setWindowTitle(tr("About RorAro"));
  auto* layout = new QVBoxLayout(&about);
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(&about);
  icon->setPixmap(QIcon(QStringLiteral(":/icons/roraro.svg")).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  row->addWidget(icon);
  auto* text = new QLabel(
      tr("RorAro %1\nA personal web server with full-text search and\n"
         "DorvexScript templates\nFull-text engine %2")
          .arg(QString::fromLatin1(kRorAroVersion), QString::fromLatin1(VdkEngineVersion())),
      &about);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setObjectName(QStringLiteral("text"));
  row->addWidget(text, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
  connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
  layout->addWidget(buttons);
  ShellPrompts().Run(&about);
}

void CMainFrame::OnExit() {
  // Must be set before close(), because closeEvent would otherwise just hide the window.
  app_->exitAllowed = 1;
  // A hidden window gets no close event; the exit runs all the same.
  if (isHidden())
    CloseFrame();
  else
    close();
}

// An ordinary close only hides the window, and the server goes on running.
void CMainFrame::closeEvent(QCloseEvent* event) {
  if (!app_->exitAllowed) {
    event->ignore();
    hide();
    return;
  }
  event->accept();
  CloseFrame();
}

// The common end of both ways out of OnExit. The timer stops first, so no sweep can start on a
// document that is closing.
void CMainFrame::CloseFrame() {
  timer_.stop();
  tray_->Delete();
  // The document closes and the event loop ends; the window itself goes
  // when the shell is taken down.
  app_->Exit();
}

void CMainFrame::OnTimer() {
  if (!app_->listening) return;
  // A new period is picked up at the next tick: changing it from 60 to 5 seconds can take up to 60
  // seconds to apply. Nothing is picked up while the server is not listening.
  if (app_->sanity != timerPeriod_) {
    timerPeriod_ = app_->sanity;
    timer_.start(TimerMilliseconds(timerPeriod_));
  }
  // The sweep comes first, so the icon shows the number of clients left after it.
  doc_->SweepClients();
  SetTrayState(doc_->clientCount() > 0);
}

void CMainFrame::OnRequestStarted() {
  // Shows the active image at once, without consulting the client count; later updates set it
  // back.
  SetTrayState(true);
  if (app_->soundNotify == 1) PlayAlertSound();
}

void CMainFrame::OnLogSettingsChanged() { doc_->OpenAccessLog(); }

// Runs each time the event loop is about to wait, besides the signals and the timer, so anything
// added here should cost little.
void CMainFrame::SetTrayState(bool active) {
  tray_->SetIcon(TrayStateIcon(app_->iconNotify, active));
}
