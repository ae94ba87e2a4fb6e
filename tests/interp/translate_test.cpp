// HTML, URL and backslash translation, the case tables and code pages.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "interp.h"

namespace {

// Takes ownership of the text a translation returns and releases it with free after copying it. A
// null becomes "<null>", because a std::string cannot be built from a null pointer and the
// comparison then fails with a readable value.
std::string Take(char* text) {
  std::string s = text ? text : "<null>";
  std::free(text);
  return s;
}

}  // namespace

TEST(TranslateForHTML, SetChoiceAndKnownEntities) {
  TestPage p;
  // The last argument chooses the set: 0 leaves "#" and "$" alone, 1 turns them into &#35; and
  // &#36;. The "&" of "&amp;" stays in both, so text that is already escaped is not escaped twice.
  EXPECT_EQ(Take(TranslateForHTML(p.g(), "a<b & c&amp;d #1 $2", 0)), "a&lt;b &amp; c&amp;d #1 $2");
  EXPECT_EQ(Take(TranslateForHTML(p.g(), "a<b & c&amp;d #1 $2", 1)),
            "a&lt;b &amp; c&amp;d &#35;1 &#36;2");
  EXPECT_EQ(Take(TranslateForHTML(p.g(), "#1<", 0)), "#1&lt;");
  // Neither &quot; nor a numeric entity counts as known, so their "&" is escaped like a lone one,
  // while &nbsp; passes through. Single quotes stay as they are.
  EXPECT_EQ(Take(TranslateForHTML(p.g(), "\"q\" 'x' &quot; &nbsp; &#65;", 0)),
            "&quot;q&quot; 'x' &amp;quot; &nbsp; &amp;#65;");
  EXPECT_EQ(Take(TranslateForHTML(p.g(), "", 0)), "");
}

// Texts are escaped sixteen bytes at a time: a special byte (or an entity
// after "&") at every place of texts of every length up to three blocks,
// checked against the escaping byte by byte.
TEST(TranslateForHTML, EveryPlaceInTextsOfEveryLengthAsByteByByte) {
  auto byteByByte = [](const std::string& text, bool symbols) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      std::string rest = text.substr(i + 1);
      switch (text[i]) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '#': out += symbols ? "&#35;" : "#"; break;
        case '$': out += symbols ? "&#36;" : "$"; break;
        case '&':
          // rfind with position 0 is a prefix test. The name alone decides and no semicolon is
          // asked for, so "&ltx" keeps its "&" while "&amx" becomes "&amp;amx".
          out += rest.rfind("nbsp", 0) == 0 || rest.rfind("amp", 0) == 0 ||
                         rest.rfind("lt", 0) == 0 || rest.rfind("gt", 0) == 0
                     ? "&"
                     : "&amp;";
          break;
        default: out += text[i];
      }
    }
    return out;
  };
  TestPage p;
  // More replaced bytes than the measuring keeps for the writing.
  for (const char* many : {"<a", "&b", "&lt;\"$#"}) {
    // At least 100 bytes, dense with replacements: "<a" gives 50 of them, and the seven-byte
    // pattern is repeated 15 times to 105 bytes.
    std::string text;
    while (text.size() < 100) text += many;
    for (int symbols = 0; symbols <= 1; ++symbols)
      EXPECT_EQ(Take(TranslateForHTML(p.g(), text.c_str(), symbols)), byteByByte(text, symbols));
  }
  for (const char* special : {"<", ">", "\"", "#", "$", "&", "&lt", "&nbsp", "&am"}) {
    for (size_t length = 0; length <= 48; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'x');
        // The special text may run past the end, and the resize cuts it back to the tested length.
        // With length 5 and place 3, "&nbsp" leaves "xxx&n", whose "&" must be escaped because the
        // name is incomplete.
        text.replace(at, std::min(std::strlen(special), length - at), special);
        text.resize(length);
        // Lengths 3, 10, 17 and so on up to 45 get it in the middle, where it may also overwrite
        // part of the first special text.
        if (length % 7 == 3) text[length / 2] = '<';  // a second one
        for (int symbols = 0; symbols <= 1; ++symbols)
          EXPECT_EQ(Take(TranslateForHTML(p.g(), text.c_str(), symbols)), byteByByte(text, symbols))
              << text << " " << symbols;
      }
    }
  }
}

TEST(TranslateForURL, EveryByteButLettersAndDigitsIsEscaped) {
  TestPage p;
  EXPECT_EQ(Take(TranslateForURL(p.g(), "a b/\xFC")), "a%20b%2F%FC");
  // Starts at 1, since a zero byte would end the text.
  for (int c = 1; c < 256; ++c) {
    char in[2] = {char(c), 0};
    std::string out = Take(TranslateForURL(p.g(), in));
    // The bound of 128 keeps accented letters out, whatever isalnum says of them in the current
    // locale. An escaped byte is three characters long, "%" and two hex digits, and punctuation
    // such as "-" is escaped too.
    bool safe = std::isalnum(c) && c < 128;
    EXPECT_EQ(out.size(), safe ? 1u : 3u) << c;
  }
}

TEST(TranslateBackslash, EscapesAndTheDroppedTrailingBackslash) {
  TestPage p;
  // The run of three backslashes and an "r" comes out as one backslash and the plain letter "r":
  // the first pair is an escaped backslash, and "\r" gives no carriage return here.
  EXPECT_EQ(Take(TranslateBackslash(p.g(), "a\\tb\\n\\\\\\r\\b\\v")), "a\tb\n\\r\b\v");
  EXPECT_EQ(Take(TranslateBackslash(p.g(), "end\\")), "end");
  EXPECT_EQ(TranslateBackslash(p.g(), nullptr), nullptr);
}

TEST(CaseTables, EveryByteOfCodePage1250) {
  // Upper-case letters of the code page and their lower-case partners.
  auto isUpper = [](int c) {
    // 0xD7 is the multiplication sign, which sits among the capitals; counting it would pair it
    // with the division sign at 0xF7.
    return (c >= 'A' && c <= 'Z') || c == 0x8A || c == 0x8C || c == 0x8D || c == 0x8E ||
           c == 0x8F || c == 0xA3 || c == 0xA5 || c == 0xAA || c == 0xAF || c == 0xBC ||
           (c >= 0xC0 && c <= 0xDE && c != 0xD7);
  };
  // The distance between partners is not uniform: 0x8A goes to 0x9A (+0x10), 0xA5 to 0xB9 (+0x14),
  // 0xBC to 0xBE (+2), and the block from 0xC0 up moves by 0x20.
  auto lowerOf = [](int c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    switch (c) {
      case 0x8A:
      case 0x8C:
      case 0x8D:
      case 0x8E:
      case 0x8F: return c + 0x10;
      case 0xA3: return 0xB3;
      case 0xA5: return 0xB9;
      case 0xAA: return 0xBA;
      case 0xAF: return 0xBF;
      case 0xBC: return 0xBE;
      default: return c + 0x20;
    }
  };
  int expectedLower[256], expectedUpper[256];
  // Both tables start as the identity, so a byte without a partner is expected to map to itself.
  // Each capital is then entered in both directions.
  for (int c = 0; c < 256; ++c) expectedLower[c] = expectedUpper[c] = c;
  for (int c = 0; c < 256; ++c)
    if (isUpper(c)) {
      expectedLower[c] = lowerOf(c);
      expectedUpper[lowerOf(c)] = c;
    }
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(kCp1250Lower[c], expectedLower[c]);
    EXPECT_EQ(kCp1250Upper[c], expectedUpper[c]);
  }
  EXPECT_EQ(kCp1250Upper[0x9A], 0x8A);  // š
  EXPECT_EQ(kCp1250Upper[0xDF], 0xDF);  // ß has no capital
  EXPECT_EQ(kCp1250Upper[0xB5], 0xB5);  // µ
  EXPECT_EQ(kCp1250Upper[0xFF], 0xFF);
  EXPECT_EQ(kCp1250Upper[0xF7], 0xF7);
}

TEST(CodePageMap, NamesCompletionAndConversions) {
  unsigned char map[256];
  ASSERT_EQ(CodePageMap("1250", "850", map), 0);
  // The literal is split after the hex escapes because such an escape takes in every hex digit
  // that follows: "\xC8au" would read the "a" as part of the number.
  std::string text =
      "\xC8"
      "au \x9A"
      "koda \xBE";  // Čau škoda ľ
  TranslateByMap(text.data(), map);
  EXPECT_EQ(text, "Cau skoda o");  // the lists pair ľ with o
  for (int c = 0; c < 128; ++c) EXPECT_EQ(map[c], c);
  EXPECT_EQ(CodePageMap("cp1250", "iso8859-2", map), 0);
  // The map is indexed by the source byte and holds the target byte.
  EXPECT_EQ(map[0x8A], 0xA9);  // Š
  EXPECT_EQ(map[0x9E], 0xBE);  // ž
  EXPECT_EQ(CodePageMap("8859-2", "MAC", map), 0);
  EXPECT_EQ(CodePageMap("852", "895", map), 0);
  // An unknown name gives -1 on either side: here it is the target, in the next check the source.
  EXPECT_EQ(CodePageMap("1250", "xyz", map), -1);
  EXPECT_EQ(CodePageMap("1251", "1250", map), -1);
  // From the mostly-ASCII list only its high bytes move (0xB0 onto itself).
  ASSERT_EQ(CodePageMap("850", "1250", map), 0);
  int changed = 0;
  for (int c = 0; c < 256; ++c) changed += map[c] != c;
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(map[0xE1], 0xDF);
  EXPECT_EQ(map[0xF5], 0xA7);
}
