/*
 * Runs MakeAbsolute over a table of paths against /base/dir: "../x" becomes /base/x, and four
 * steps up from a base two folders deep stop at the root.
 */
#include <gtest/gtest.h>

#include "paths.h"

TEST(MakeAbsoluteTest, ResolvesDotsByTextAndKeepsTrailingSlash) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"./html", "/base/dir/html"},
      {"html/", "/base/dir/html/"},
      {"../x", "/base/x"},
      {"/abs/./a/../b", "/abs/b"},
      {"", "/base/dir"},
      {".", "/base/dir"},
      {"../../../..", "/"},
      {"/", "/"},
      {"a//b", "/base/dir/a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MakeAbsolute(c.path, "/base/dir"), c.expected);
  }
}
