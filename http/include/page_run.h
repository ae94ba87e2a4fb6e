// One run of a template page: the page record made from the prototype and
// released at the end, and the output buffer the page is written into.
//
// While the page runs, the record's `host` is the PageRun; the page output
// function of the host table (PageRun::LineOutput) appends to its buffer.
// The record's `hostContext` is the owner's opaque context, which the
// other host functions of the table work on (the application's document).
// Used for the pages of requests and for pages run only for their side
// effects (the Hidden template). A PageRun belongs to one thread at a time:
// it is made on the event loop's thread (from the prototype) and may then
// be handed to the worker that runs it.
#ifndef RORARO_HTTP_PAGE_RUN_H
#define RORARO_HTTP_PAGE_RUN_H

#include <cstddef>
#include <memory>
#include <string>

#include "interp.h"

class PageRun {
 public:
  // A record made from `proto` that carries `context` (may be null);
  // record() is null when memory ran out.
  PageRun(GlobalData* proto, void* context);
  ~PageRun();
  PageRun(const PageRun&) = delete;
  PageRun& operator=(const PageRun&) = delete;

  GlobalData* record() const { return record_.get(); }
  // The most bytes the page may produce (0: no bound). A page that reaches
  // it ends there: the record is asked to stop and cut() is set.
  void SetLimit(int64_t bytes) { limit_ = bytes; }
  // Generates the page of templatePath into output().
  void Run(const std::string& templatePath);
  const std::string& output() const { return output_; }
  // Hands the output over, leaving the buffer empty.
  std::string TakeOutput() { return std::move(output_); }
  // Adds text after the page (a note of the host's), whatever the limit.
  void Append(const std::string& text) { output_ += text; }
  // Whether output was dropped because memory ran out.
  bool truncated() const { return truncated_; }
  // Whether the page reached its limit.
  bool cut() const { return cut_; }

  // The page output function of the host table: appends text to the buffer
  // of the PageRun in g->host.
  static void LineOutput(GlobalData* g, const char* text);

 private:
  GlobalDataPtr record_;
  std::string output_;
  int64_t limit_ = 0;
  bool truncated_ = false;
  bool cut_ = false;
};

#endif  // RORARO_HTTP_PAGE_RUN_H
