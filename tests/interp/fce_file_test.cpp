// ExistFile and FNMerge.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fake_host.h"

namespace {

std::string Line(TestPage& p, const std::string& line) { return p.Run(line); }

}  // namespace

TEST(FceFile, ExistFileResolvesAndRefusesFolders) {
  TestPage p;
  p.WriteFile("here.txt", "x");
  std::filesystem::create_directory(p.dir() + "sub");
  std::string d = p.dir();
  // A folder gives 0 although its path exists, and so does a call without a parameter.
  EXPECT_EQ(Line(p, "#ExistFile(" + d + "here.txt) #ExistFile(" + d + "none) #ExistFile(" + d +
                        "sub) #ExistFile()"),
            "1 0 0 0\n");
  // Backslashes become slashes; the prefix goes in front.
  std::string back = d;
  for (char& c : back)
    if (c == '/') c = '\\';
  EXPECT_EQ(Line(p, "#ExistFile('" + back + "here.txt')"), "1\n");
  // The prefix stays set from here on, so the bare name is enough in this check and in the last
  // one.
  p.g()->filePrefix = ZelStrDup(d.c_str());
  EXPECT_EQ(Line(p, "#ExistFile(here.txt)"), "1\n");
  // Outside the allowed folders nothing exists.
  p.g()->allowedDirs = static_cast<char**>(std::calloc(2, sizeof(char*)));
  // calloc leaves the second entry null behind this one. The file gave 1 a moment ago, so the 0
  // comes from the list alone.
  p.g()->allowedDirs[0] = ZelStrDup("/nowhere/");
  EXPECT_EQ(Line(p, "#ExistFile(here.txt)"), "0\n");
}

TEST(FceFile, FNMergeJoinsTheGivenParts) {
  // Only the first letter of the drive is used, so "cd" gives "c:". A backslash is added when the
  // folder ends in neither kind of slash, and a dot when the extension has none. Empty parts add
  // nothing, and without parentheses the text is not taken as a call.
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"#FNMerge(c, web, index, htm)", "c:web\\index.htm"},
      {"#FNMerge(cd, 'web/', index, .htm)", "c:web/index.htm"},
      {"#FNMerge('', 'a\\', b, '')", "a\\b"},
      {"#FNMerge('', '', name)", "name"},
      {"#FNMerge(d)", "d:"},
      {"[#FNMerge()]", "[]"},
      {"x #FNMerge", "x #FNMerge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    TestPage p;
    EXPECT_EQ(Line(p, c.call), std::string(c.result) + "\n");
  }
}
