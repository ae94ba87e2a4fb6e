// The status view: the document's status lines as they are written, oldest
// at the top and the newest at the bottom, one per row. The text can be
// selected and copied but not edited; the view keeps the last
// CWebDoc::kMaxStatusLines lines, as the document does. While the view is
// scrolled to its end it follows new lines; scrolled up, it stays where the
// user put it.
#ifndef RORARO_SHELL_WEB_VIEW_H
#define RORARO_SHELL_WEB_VIEW_H

#include <QPlainTextEdit>
#include <cstdint>

class CWebDoc;

class CWebView : public QPlainTextEdit {
  Q_OBJECT

 public:
  // `doc` must outlive the view. The view shows the lines the document
  // holds now and follows its statusChanged signal.
  explicit CWebView(CWebDoc* doc, QWidget* parent = nullptr);

  // Appends the lines written since the last refresh.
  void Refresh();
  // Empties the view (the Clear command; the document's lines go too).
  void ClearLines();
  // The lines shown.
  int lineCount() const;

 private:
  CWebDoc* doc_;
  uint64_t seen_ = 0;  // the serial of the last line shown
};

#endif  // RORARO_SHELL_WEB_VIEW_H
