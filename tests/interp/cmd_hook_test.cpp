// The host-hook commands clear Error and call the host.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"

TEST(CmdHook, EachHookClearsErrorAndCallsItsHostFunction) {
  struct Case {
    const char* line;
    const char* hook;  // null: no host function
  } cases[] = {
      {"#LOADINFO", "LoadInfo"}, {"#QUERY anything", "UsrQuery"}, {"#BLOCKQUERY", "UsrQuery"},
      {"#DOC", "UsrDoc"},        {"#PROFREMOVE", nullptr},        {"#PROFSAVE x", nullptr},
      {"#PROFLIST", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TestPage p;
    // The first line sets Error itself, so the empty page proves that the command cleared it: were
    // Error still defined, the third line would print " still".
    EXPECT_EQ(p.Run(std::string("#DEFINE Error x\n") + c.line + "\n#IFDEF(Error) still"), "");
    std::vector<std::string> want;
    // With a null hook the wanted list stays empty, so the test also fails if such a command calls
    // a recorded hook.
    if (c.hook) want.push_back(c.hook);
    EXPECT_EQ(p.host().hooks, want);
  }
}

TEST(CmdHook, UnknownCommandGoesToTheHostUnchanged) {
  TestPage p;
  // The fake host adds each line to the page without a line feed, so the two run together.
  EXPECT_EQ(p.Run("#FOO bar\n#opencoll x"), "#FOO bar#opencoll x");
  EXPECT_EQ(p.host().hooks,
            (std::vector<std::string>{"UsrCommand:#FOO bar", "UsrCommand:#opencoll x"}));
}
