#include "web_view.h"

#include <QScrollBar>
#include <QStringList>

#include "web_doc.h"

CWebView::CWebView(CWebDoc* doc, QWidget* parent) : QPlainTextEdit(parent), doc_(doc) {
  setObjectName(QStringLiteral("statusView"));
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
  setMaximumBlockCount(CWebDoc::kMaxStatusLines);
  setMinimumSize(10, 10);
  connect(doc_, &CWebDoc::statusChanged, this, &CWebView::Refresh);
  Refresh();
}

void CWebView::Refresh() {
  uint64_t newest = seen_;
  const std::vector<std::string> lines = doc_->StatusLinesAfter(seen_, &newest);
  seen_ = newest;
  if (lines.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  const bool following = bar->value() == bar->maximum();
  const int kept = bar->value();
  QStringList texts;
  texts.reserve(qsizetype(lines.size()));
  // The lines are the system's bytes; they are shown as UTF-8, replacing
  // what does not decode.
  for (const std::string& line : lines) texts << QString::fromStdString(line);
  // One block per line; appendPlainText starts a new block each time.
  appendPlainText(texts.join(QLatin1Char('\n')));
  bar->setValue(following ? bar->maximum() : kept);
}

void CWebView::ClearLines() { clear(); }

int CWebView::lineCount() const { return document()->isEmpty() ? 0 : document()->blockCount(); }
