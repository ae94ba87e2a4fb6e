// A fake host for the interpreter's tests: it collects page text, messages
// and host-hook calls of one record, and runs templates from a temporary
// folder of its own.
#ifndef RORARO_TESTS_INTERP_FAKE_HOST_H
#define RORARO_TESTS_INTERP_FAKE_HOST_H

#include <map>
#include <string>
#include <vector>

#include "interp.h"
#include "temp_dir.h"

struct FakeHost {
  std::string page;
  std::vector<std::string> messages;
  std::vector<std::string> hooks;  // "LoadInfo", "UsrQuery", "UsrDoc", "UsrCommand:<line>"
  std::map<std::string, std::string> serverVariables;
};

// The fake host's functions; TestPage sets them on its records.
extern const HostFunctions kFakeHost;

// One page record with its fake host and its own template folder.
class TestPage {
 public:
  TestPage();
  ~TestPage();
  TestPage(const TestPage&) = delete;
  TestPage& operator=(const TestPage&) = delete;

  GlobalData* g() { return g_; }
  FakeHost& host() { return host_; }
  const std::string& dir() const { return dir_; }  // ends in "/"

  // Writes a file into the template folder (binary, exactly these bytes).
  void WriteFile(const std::string& name, const std::string& bytes);
  // Writes the text as a new template (main.hts the first time, then
  // main2.hts, ...) and generates its page; returns the page text.
  std::string Run(const std::string& templateText);
  // Generates the page of a template already written.
  std::string RunFile(const std::string& name);
  // All messages joined, each followed by "\n".
  std::string Messages() const;

 private:
  GlobalData* g_;
  FakeHost host_;
  TempDir folder_{"interp-test"};
  std::string dir_;
  int runs_ = 0;
};

#endif
