/*
 * Pins the exact strings the HTTP helpers produce: dates, content types and status pages. The
 * expected values are literals, so a change of a single space or line ending in a date or a fully
 * compared page fails here.
 */
#include <gtest/gtest.h>

#include "http_text.h"

TEST(HttpDateTest, IsRfc1123InUtc) {
  EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  // 1766369694 is 20444 whole days plus 8094 seconds, which is 02:14:54.
  EXPECT_EQ(HttpDate(1766369694), "Mon, 22 Dec 2025 02:14:54 GMT");
  // Recent dates are kept: asking in turns for three of them must still
  // give each its own text.
  for (int round = 0; round < 2; ++round) {
    // This differs from the last value below by one second, so a kept text returned for the wrong
    // time would show; the second round repeats times already asked for.
    EXPECT_EQ(HttpDate(1766369695), "Mon, 22 Dec 2025 02:14:55 GMT");
    EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(HttpDate(1766369694), "Mon, 22 Dec 2025 02:14:54 GMT");
  }
}

TEST(ContentTypeTest, TableByExtensionInAnyCase) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/a/b.gif", "image/gif"},
      {"/a/b.JPG", "image/jpg"},
      {"x.htm", "text/html"},
      {"x.hts", "text/html"},
      {"x.Html", "text/html"},
      {"x.txt", "text/plain"},
      {"x.css", "text/css"},
      {"x.png", "image/png"},
      {"x.SVG", "image/svg+xml"},
      {"app.js", "text/javascript"},
      {"x.tar", ""},
      {"/a.css/b", ""},
      {"noext", ""},
  };
  // An unknown or absent extension gives an empty string, and a dot in a folder name, as in
  // "/a.css/b", does not count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(ContentTypeFor(c.path), c.type);
  }
}

TEST(StatusPageTextTest, FillsTheArgumentSafely) {
  EXPECT_EQ(StatusPageText(404, "/x.txt"),
            "<HEAD><TITLE>404 Not Found</TITLE></HEAD>\n<BODY><H1>404 Not Found</H1>\nThe "
            "requested URL </x.txt> was not found on this server.<BR>\n</BODY>\r\n");
  // The outer angle brackets belong to the page; only those of the argument are escaped.
  EXPECT_NE(StatusPageText(405, "<script>").find("<&lt;script&gt;>"), std::string::npos);
  // Percent signs must come out unchanged, which fails if the argument is ever used as a format.
  EXPECT_NE(StatusPageText(404, "%s%n%d").find("<%s%n%d>"), std::string::npos);
  const std::string longUri(5000, 'u');
  EXPECT_NE(StatusPageText(404, longUri).find(longUri), std::string::npos);
  EXPECT_NE(StatusPageText(418, "").find("Failure code: 418.."), std::string::npos);
  // The 401 text leaves its argument out.
  EXPECT_EQ(StatusPageText(401, "x"), "Unauthorized");
  EXPECT_EQ(StatusPageText(403, ""),
            "<HEAD><TITLE>403 Forbidden</TITLE></HEAD>\n<BODY><H1>403 Forbidden</H1>\nThe request "
            "was refused.<BR>\n</BODY>\r\n");
}
