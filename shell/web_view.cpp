/*
 * Draws the document's status lines into a scrolling viewport and keeps the scroll bars in step
 * with them. paintEvent fetches the lines, draws them shifted by the scroll bar values and passes
 * the resulting height to SetScrollSizes. resizeEvent calls the same method with the stored sizes,
 * because the ranges depend on the viewport as well as on the content.
 */
#include "web_view.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>

#include "web_doc.h"

CWebView::CWebView(CWebDoc* doc, QWidget* parent) : QAbstractScrollArea(parent), doc_(doc) {
  setMinimumSize(10, 10);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  OnInitialUpdate();
}

void CWebView::OnInitialUpdate() { SetScrollSizes(100, 100); }

void CWebView::SetScrollSizes(int width, int height) {
  totalWidth_ = width;
  totalHeight_ = height;
  const QSize page = viewport()->size();
  const int line = fontMetrics().height();
  horizontalScrollBar()->setRange(0, qMax(0, width - page.width()));
  horizontalScrollBar()->setPageStep(page.width());
  horizontalScrollBar()->setSingleStep(line);
  // The range is the part that does not fit: 340 pixels of content in a viewport of 200 give 0 to
  // 140, and content that fits gives 0 to 0.
  verticalScrollBar()->setRange(0, qMax(0, height - page.height()));
  verticalScrollBar()->setPageStep(page.height());
  verticalScrollBar()->setSingleStep(line);
}

void CWebView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  SetScrollSizes(totalWidth_, totalHeight_);
}

void CWebView::paintEvent(QPaintEvent* /*event*/) {
  const std::vector<std::string> lines = doc_->StatusLines();
  if (lines.empty()) return;
  QPainter painter(viewport());
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.setPen(palette().color(QPalette::Text));
  const QFontMetrics metrics(font());
  const int height = metrics.height();
  const int dx = horizontalScrollBar()->value();
  const int dy = verticalScrollBar()->value();
  int row = 0;
  for (const std::string& line : lines) {
    // The lines are the system's bytes; they are shown as UTF-8, replacing
    // what does not decode.
    painter.drawText(-dx, row * height - dy + metrics.ascent(), QString::fromStdString(line));
    ++row;
  }
  // One spare row follows the last line: 3 lines of 16 pixels give 64. The ranges are set only on
  // a change, so an ordinary repaint leaves them alone.
  const int total = (int(lines.size()) + 1) * height;
  if (total != totalHeight_ || totalWidth_ != 0) SetScrollSizes(0, total);
}
