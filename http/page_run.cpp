// One page run: the record, the output buffer, the page output function.
#include "page_run.h"

#include <cstdlib>
#include <new>

PageRun::PageRun(GlobalData* proto) : record_(GlobalDataInit(proto)) {
  if (record_) record_->host = this;
}

PageRun::~PageRun() {
  if (!record_) return;
  GlobalDataFree(record_);
  std::free(record_);
}

void PageRun::Run(const std::string& templatePath) {
  if (!record_) return;
  output_.clear();
  truncated_ = false;
  GeneratePage(record_, templatePath.c_str());
}

void PageRun::LineOutput(GlobalData* g, const char* text) {
  if (!g || !g->host || !text) return;
  auto* run = static_cast<PageRun*>(g->host);
  if (run->truncated_) return;
  try {
    run->output_ += text;
  } catch (const std::bad_alloc&) {
    run->truncated_ = true;
  }
}
