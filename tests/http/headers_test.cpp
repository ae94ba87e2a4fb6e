// The header blocks of the three kinds of answer, byte for byte.
#include <gtest/gtest.h>

#include "headers.h"

namespace {

// Passed to the builders in the table as the current time, so that Date is a fixed text and the
// blocks can be compared whole.
constexpr time_t kNow = 1766369694;  // Mon, 22 Dec 2025 02:14:54 GMT
// The three lines that follow the status line in each expected block. The date is kNow written out
// by hand, so changing one means changing the other.
constexpr char kOpening[] =
    "Date: Mon, 22 Dec 2025 02:14:54 GMT\r\nServer: RorAro/1.0\r\nMIME-version: 1.0\r\n";

// The builders run while the table is initialised, and the loop only compares. A file time of 0
// gives the 1970 date; image/gif gets no charset although utf-8 is passed, and an empty type
// leaves out the Content-type line. A page carries the same time as Date, Last-modified and
// Expires, so it is stale on arrival.
TEST(HeadersTest, EachKindOfAnswerHasItsBlock) {
  // A std::string, because two literals cannot be joined with +; the adjacent literals after it
  // are merged by the compiler before the + is applied.
  const std::string opening = kOpening;
  struct Case {
    const char* name;
    std::string block;
    std::string want;
  } cases[] = {
      {"status page", StatusPageHead(404, kNow, 120),
       "HTTP/1.0 404 Not Found\r\n" + opening +
           "Content-type: text/html; charset=utf-8\r\nContent-length: 120\r\n\r\n"},
      {"text file", FileHead(200, kNow, 0, 5, "text/css", "iso-8859-1", false),
       "HTTP/1.0 200 OK\r\n" + opening +
           "Content-type: text/css; charset=iso-8859-1\r\n"
           "Last-modified: Thu, 01 Jan 1970 00:00:00 GMT\r\nContent-length: 5\r\n\r\n"},
      {"script names its charset",
       FileHead(200, kNow, 0, 1, "application/javascript", "utf-8", false),
       "HTTP/1.0 200 OK\r\n" + opening +
           "Content-type: application/javascript; charset=utf-8\r\n"
           "Last-modified: Thu, 01 Jan 1970 00:00:00 GMT\r\nContent-length: 1\r\n\r\n"},
      {"image, Bogus page's status", FileHead(404, kNow, kNow, 7, "image/gif", "utf-8", false),
       "HTTP/1.0 404 Not Found\r\n" + opening +
           "Content-type: image/gif\r\n"
           "Last-modified: Mon, 22 Dec 2025 02:14:54 GMT\r\nContent-length: 7\r\n\r\n"},
      {"no type, sandboxed original", FileHead(200, kNow, 0, 0, "", "utf-8", true),
       "HTTP/1.0 200 OK\r\n" + opening +
           "Content-Security-Policy: sandbox\r\nX-Content-Type-Options: nosniff\r\n"
           "Last-modified: Thu, 01 Jan 1970 00:00:00 GMT\r\nContent-length: 0\r\n\r\n"},
      {"page", PageHead(200, kNow, 4096, "text/html", "utf-8"),
       "HTTP/1.0 200 OK\r\n" + opening +
           "Content-type: text/html; charset=utf-8\r\nCache-control: no-cache\r\n"
           "Last-modified: Mon, 22 Dec 2025 02:14:54 GMT\r\n"
           "Expires: Mon, 22 Dec 2025 02:14:54 GMT\r\nContent-length: 4096\r\n\r\n"},
      {"JSON page", PageHead(404, kNow, 2, "application/json", "utf-8"),
       "HTTP/1.0 404 Not Found\r\n" + opening +
           "Content-type: application/json; charset=utf-8\r\nCache-control: no-cache\r\n"
           "Last-modified: Mon, 22 Dec 2025 02:14:54 GMT\r\n"
           "Expires: Mon, 22 Dec 2025 02:14:54 GMT\r\nContent-length: 2\r\n\r\n"},
      {"document of a file, its name in both forms", PartHead(kNow, "text/plain", "a \"b\".txt", 3),
       "HTTP/1.0 200 OK\r\n" + opening +
           "Content-type: text/plain\r\n"
           "Content-Disposition: inline; filename=\"a _b_.txt\"; "
           "filename*=UTF-8''a%20%22b%22.txt\r\n"
           "Content-Security-Policy: sandbox\r\nX-Content-Type-Options: nosniff\r\n"
           "Content-length: 3\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.block, c.want);
  }
  // The status line by itself ends after one CRLF, without the blank line that closes a full
  // block.
  EXPECT_EQ(StatusLine(503), "HTTP/1.0 503 Service Unavailable\r\n");
}

}  // namespace
