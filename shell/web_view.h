// The status view: the document's status lines, oldest at the top, one per
// row, in a scrolling area. It keeps no data of its own and reads the lines
// at each paint; a new status line shows at the next repaint.
#ifndef RORARO_SHELL_WEB_VIEW_H
#define RORARO_SHELL_WEB_VIEW_H

#include <QAbstractScrollArea>

class CWebDoc;

class CWebView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // `doc` must outlive the view.
  explicit CWebView(CWebDoc* doc, QWidget* parent = nullptr);

  // The scroll sizes before the first paint: 100 by 100.
  void OnInitialUpdate();
  // The scrollable height: (lines + 1) rows, as set by the last paint.
  int totalHeight() const { return totalHeight_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetScrollSizes(int width, int height);

  CWebDoc* doc_;
  int totalWidth_ = 100;
  int totalHeight_ = 100;
};

#endif  // RORARO_SHELL_WEB_VIEW_H
