// The text functions, run through substitution as templates call them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"

namespace {

struct Case {
  const char* line;
  const char* page;  // the output of the line, without its line feed
};

// Each case gets a page of its own, so no symbol carries over to the next one. A setup function,
// if given, runs before the template.
void RunCases(const std::vector<Case>& cases, void (*setup)(TestPage&) = nullptr) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestPage p;
    if (setup) setup(p);
    EXPECT_EQ(p.Run(c.line), std::string(c.page) + "\n");
  }
}

}  // namespace

// Counts past the end are cut to the text, while negative counts and missing parameters give empty
// text. #MID counts from 0 and treats a negative start as 0, so -4 with length 2 gives "ab".
TEST(FceText, TrimAndPartsOfText) {
  RunCases({
      {"[#LTRIM('  a b ')]", "[a b ]"},
      {"[#LTRIM()]", "[]"},
      {"[#RTRIM(' a b  ')]", "[ a b]"},
      {"[#RTRIM()]", "[]"},
      {"#LEFT(abcdef, 3)", "abc"},
      {"#LEFT(abc, 10)", "abc"},
      {"[#LEFT(abc, -2)]", "[]"},
      {"[#LEFT(abc)]", "[]"},
      {"#RIGHT(abcdef, 2)", "ef"},
      {"#RIGHT(abc, 9)", "abc"},
      {"[#RIGHT(abc, -1)]", "[]"},
      {"#MID(abcdef, 2, 3)", "cde"},
      {"[#MID(abcdef, 9, 3)]", "[]"},
      {"#MID(abcdef, -4, 2)", "ab"},
      {"#MID(abcdef, 4, 99)", "ef"},
      {"[#MID(abcdef, 1, 0)]", "[]"},
      {"[#MID(abcdef, 1)]", "[]"},
      {"[#MID('', 0, 1)]", "[]"},
  });
}

TEST(FceText, RTrimTurnsInnerLineBreaksIntoBlanks) {
  TestPage p;
  // The line feed, blank and tab at the end are trimmed. The carriage return and line feed inside
  // become one blank each, hence two between a and b.
  TabSymbAdd(p.g(), "t", "a\r\nb\n \t", 0);
  EXPECT_EQ(p.Run("[#RTRIM($$t)]"), "[a  b]\n");
}

// Positions count from 0 and N means not found. #FINDCHR looks for "ca" as a whole: searching for
// either letter would give 0 and not 2. The second pair of parentheses is a format for the result,
// with %s replaced by it.
TEST(FceText, FindSearchesTheWholePart) {
  RunCases({
      {"#FINDSTR(abcabc, ca)", "2"},
      {"#FINDCHR(abcabc, ca)", "2"},
      {"#FINDCHR(abc, x)", "N"},
      {"#FINDCHR(abc, a)", "0"},
      {"#FINDSTR(abc)", "N"},
      {"#FINDSTR", "N"},
      {"#STRLEN(abc)", "3"},
      {"#STRLEN()", "0"},
      {"#STRLEN", "0"},
      {"#STRLEN(abc)(%s!)", "3!"},
  });
}

// Upper and lower case often lie 0x20 apart in this code page, but a plain shift would turn the
// division sign 0xF7 into the multiplication sign 0xD7, so such bytes need exceptions.
TEST(FceText, CaseTablesOfCodePage1250) {
  RunCases({
      // "zlutoucky" with diacritics, and its upper-case form.
      {"#ToUpper(\x9Elu\x9Do\xE8k\xFD)", "\x8ELU\x8DO\xC8K\xDD"},
      {"#ToLower(\x8ELU\x8DO\xC8K\xDD)", "\x9Elu\x9Do\xE8k\xFD"},
      // multiplication and division signs, sharp s and 0xFF stay.
      {"#ToUpper(\xF7\xDF\xFF)", "\xF7\xDF\xFF"},
      {"#ToLower(\xD7)", "\xD7"},
      {"[#ToUpper()]", "[]"},
  });
}

TEST(FceText, WriteBackOnlyForEscapedReference) {
  TestPage p;
  TabSymbAdd(p.g(), "s", "Abc", 0);
  // $s passes just the text, so the symbol keeps "Abc"; $$s passes a reference, and the result is
  // stored in it too. The runs share one page, so each starts from the value the one before left.
  EXPECT_EQ(p.Run("#ToUpper($s)\n$s"), "ABC\nAbc\n");
  EXPECT_EQ(p.Run("#ToUpper($$s)\n$s"), "ABC\nABC\n");
  EXPECT_EQ(p.Run("#ToLower($$s)\n$s"), "abc\nabc\n");
  EXPECT_EQ(p.Run("#Translate($$s, ab, xy)\n$s"), "xyc\nxyc\n");
  // With the third parameter missing the result is empty, and that empty result is not written
  // back.
  EXPECT_EQ(p.Run("[#Translate($$s, ab)]\n$s"), "[]\nxyc\n");
}

// Words are compared without case, so B and the second a are dropped. Every character of the
// separator list splits, runs of separators make no empty words, and an empty list leaves the text
// whole.
TEST(FceText, UniqKeepsFirstSpellingInOrder) {
  RunCases({
      {"#UNIQ('b a B c a', ' ')", "b a c"},
      {"#UNIQ('  x   y  x ', ' ')", "x y"},
      {"#UNIQ('a-b+A', '-+')", "a-b"},
      {"#UNIQ('a\tb\ta', '\\t')", "a\tb"},
      {"#UNIQ('a b', '')", "a b"},
      {"[#UNIQ(a)]", "[]"},
      {"[#UNIQ()]", "[]"},
  });
}

// If a letter is listed twice the later pair wins, so a becomes y; letters without a partner in a
// shorter list stay. With code page names the bytes are converted, and an unknown name leaves the
// text unchanged. The literals are split after \xC8 because the "a" behind it would be read as
// another hex digit.
TEST(FceText, TranslateByListsAndCodePages) {
  RunCases({
      {"#Translate(abc, ab, xy)", "xyc"},
      {"#Translate(abca, aa, xy)", "ybcy"},
      {"#Translate(abc, abc, x)", "xbc"},
      {"#Translate(\xC8"
       "au, 1250, 850)",
       "Cau"},
      {"#Translate(\xC8"
       "au, 1250, xyz)",
       "\xC8"
       "au"},
      {"#Translate(\xE8, 1250, 8859-2)", "\xE8"},
      {"#Translate(\x9A, 1250, 8859-2)", "\xB9"},
      {"[#Translate(abc, ab)]", "[]"},
  });
}
