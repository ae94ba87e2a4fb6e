// One page run: the record, the output buffer, the page output function.
#include "page_run.h"

#include <cstdlib>
#include <cstring>
#include <new>

PageRun::PageRun(GlobalData* proto, void* context) : record_(GlobalDataInit(proto)) {
  if (!record_) return;
  record_->host = this;
  record_->hostContext = context;
}

PageRun::~PageRun() = default;

void PageRun::Run(const std::string& templatePath) {
  if (!record_) return;
  output_.clear();
  truncated_ = cut_ = false;
  GeneratePage(record_.get(), templatePath.c_str());
}

void PageRun::LineOutput(GlobalData* g, const char* text) {
  if (!g || !g->host || !text) return;
  auto* run = static_cast<PageRun*>(g->host);
  if (run->cut_) return;
  size_t n = std::strlen(text);
  // With a limit of 100 and 90 bytes held, a text of 25 would make 115, so its first 10 go in and
  // the page is cut; a text of 10 fits exactly and cuts nothing.
  if (run->limit_ > 0 && int64_t(run->output_.size() + n) > run->limit_) {
    n = size_t(run->limit_) - run->output_.size();
    run->cut_ = true;
    g->stopRequested = 1;
  }
  try {
    run->output_.append(text, n);
  } catch (const std::bad_alloc&) {
    // A failed append leaves the buffer as it was: this text is lost, later ones are still tried.
    run->truncated_ = true;
  }
}
