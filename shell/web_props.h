// The configuration sheet: five pages (Server, Files, Logging, Status,
// Alerts) over the settings of the application object. Nothing changes
// until OK; ApplySheet then takes the values over, applies what can apply
// at once and saves them.
#ifndef RORARO_SHELL_WEB_PROPS_H
#define RORARO_SHELL_WEB_PROPS_H

#include <QDialog>
#include <QWidget>
#include <string>

#include "tray_icon.h"

class CWebApp;
class CWebDoc;
class QWidget;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// A page: its fields, exchanged with its controls by Fill (fields to
// controls) and Take (controls to fields; false keeps the sheet open on
// the control that holds a bad value).
class CPropertyPage : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual void Fill() = 0;
  virtual bool Take() = 0;
  virtual void Retranslate() = 0;

 protected:
  void changeEvent(QEvent* event) override;
};

// The numbers the Server page accepts: the port (0 asks for any free
// port), the idle timeout in seconds and the connections at once. OK is
// refused with a message while a field is outside its range.
struct ServerBound {
  int min;
  int max;
};
inline constexpr ServerBound kServerBounds[3] = {{0, 65535}, {1, 86400}, {1, 10000}};

class CServer : public CPropertyPage {
  Q_OBJECT

 public:
  explicit CServer(QWidget* parent = nullptr);
  int port = 0;
  int timeout = 0;
  int connections = 0;
  // Beyond the settings: the autostart entry.
  bool autostart = false;
  void Fill() override;
  bool Take() override;
  void Retranslate() override;
  // The "&Defaults" button: the defaults of PortNumber, Timeout and
  // MaxClients into the three fields' edits.
  void OnDefaults();

 private:
  QLabel* labels_[3];
  QLineEdit* edits_[3];
  QLabel* portHint_;
  QPushButton* defaults_;
  QCheckBox* autostartBox_;
};

class CHTML : public CPropertyPage {
  Q_OBJECT

 public:
  explicit CHTML(QWidget* parent = nullptr);
  std::string folder;
  std::string templateFolder;
  std::string defaultFile;
  void Fill() override;
  bool Take() override;
  void Retranslate() override;
  // The two Browse buttons: 1002 for the HTML folder, 1006 for the
  // template folder.
  void OnBrowse(int button);

 private:
  QLabel* labels_[3];
  QLineEdit* folderEdit_;
  QLineEdit* templateEdit_;
  QLineEdit* defaultEdit_;
  QPushButton* browse_[2];
};

class CLogging : public CPropertyPage {
  Q_OBJECT

 public:
  explicit CLogging(QWidget* parent = nullptr);
  bool enable = false;
  std::string logFile;
  void Fill() override;
  bool Take() override;
  void Retranslate() override;
  void OnBrowse();

 private:
  QCheckBox* enableBox_;
  QLabel* label_;
  QLineEdit* pathEdit_;
  QPushButton* browse_;
};

class CStatus : public CPropertyPage {
  Q_OBJECT

 public:
  explicit CStatus(QWidget* parent = nullptr);
  bool enable = false;
  bool debug = false;
  bool clientName = false;
  void Fill() override;
  bool Take() override;
  void Retranslate() override;

 private:
  QCheckBox* boxes_[3];
};

class CAlert : public CPropertyPage {
  Q_OBJECT

 public:
  explicit CAlert(QWidget* parent = nullptr);
  bool sound = false;
  bool icon = false;
  // The tray icons 1 and 2 the page shows; not owned.
  const TrayIcons* icons = nullptr;
  void Fill() override;
  bool Take() override;
  void Retranslate() override;

 private:
  QCheckBox* soundBox_;
  QCheckBox* iconBox_;
  QGroupBox* groups_[2];
  QLabel* pictures_[2];
};

class CWebProps : public QDialog {
  Q_OBJECT

 public:
  explicit CWebProps(QWidget* parent = nullptr);

  CServer server;
  CHTML html;
  CLogging logging;
  CStatus status;
  CAlert alert;

  QTabWidget* tabs() const { return tabs_; }
  // Fills every page's controls from its fields (once the fields are set).
  void FillPages();
  // OK: every page's controls into its fields; a bad value keeps the sheet
  // open on its page.
  void accept() override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void Retranslate();
  QTabWidget* tabs_;
};

// Copies the settings of the sheet from `app` into the pages, and the tray
// icons into CAlert.
void FillSheet(CWebProps* sheet, const CWebApp* app, const TrayIcons* icons);
// Takes a confirmed sheet's values over, in the order: port (with message
// 190 when it changed), the three numbers, the folders (the prototype's
// template folder at once), Default, logging (message 1027 to `frame` when
// it changed: its queued OnLogSettingsChanged), status, alerts,
// SaveSettings; then the autostart entry. `doc` is the document (null:
// none, nothing listens anew); `frame` is the main window (the parent of
// messages), or null.
void ApplySheet(const CWebProps& sheet, CWebApp* app, CWebDoc* doc, QWidget* frame);

#endif  // RORARO_SHELL_WEB_PROPS_H
