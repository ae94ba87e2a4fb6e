/*
 * Drives the request reader with packets cut at chosen places and checks the state it reports, the
 * lines it keeps and what it notes about bytes behind the request. A reader carries one request
 * from packet to packet until Add reports an end or Finish tells it that the peer is done. The
 * later tests take the steps that work on finished text: splitting the request line, judging and
 * building paths, and admitting a request by its headers. Their inputs are strings, so no socket
 * is needed.
 */
#include <gtest/gtest.h>

#include "request.h"

namespace {

// Returns the state after the last packet alone, so a state reported for an earlier one goes
// unseen. The reader keeps its buffer between calls, and a second Feed goes on where the first
// stopped.
RequestReader::State Feed(RequestReader* r, const std::vector<std::string>& packets) {
  RequestReader::State s = RequestReader::kMore;
  for (const std::string& p : packets) s = r->Add(p.data(), p.size());
  return s;
}

TEST(RequestReaderTest, CompletesAtTheBlankLineHoweverTheBytesArrive) {
  // The cuts fall inside a word, before the blank line and between CR and LF. The last row has
  // body bytes in the same packet, which must not turn up among the lines.
  const std::vector<std::vector<std::string>> splits = {
      {"GET /index.htm HTTP/1.0\r\nAccept: */*\r\n\r\n"},
      {"GET /ind", "ex.htm HTTP/1.0\r\nAccept: */*\r\n", "\r\n"},
      {"GET /index.htm HTTP/1.0\r", "\nAccept: */*\r\n\r", "\n"},
      {"GET /index.htm HTTP/1.0\r\nAccept: */*\r\n\r\nBODY OF A POST"},
  };
  for (const auto& packets : splits) {
    SCOPED_TRACE(packets[0]);
    RequestReader r;
    EXPECT_EQ(Feed(&r, packets), RequestReader::kComplete);
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"GET /index.htm HTTP/1.0", "Accept: */*", ""}));
    EXPECT_TRUE(r.http1());
  }
}

// The server reads and drops what follows a request before it closes, so
// that the close is no reset: the reader must tell when anything did.
TEST(RequestReaderTest, TellsWhetherBytesCameBehindTheRequest) {
  const struct {
    std::vector<std::string> packets;
    // The last row adds kRequestLimit bytes behind the blank line and is still complete: what
    // follows a request does not count towards its size.
    bool followed;
  } cases[] = {
      {{"GET / HTTP/1.0\r\n\r\n"}, false},
      {{"GET / HTTP/1.0\r\n", "Host: a\r\n\r\n"}, false},
      {{"GET /index.htm\r\n"}, false},
      {{"GET / HTTP/1.0\r\n\r\nX"}, true},
      {{"GET / HTTP/1.0\r\n", "\r\nGET / HTTP/1.0\r\n\r\n"}, true},
      {{"GET /index.htm\r\nignored"}, true},
      {{"POST / HTTP/1.0\r\nContent-length: 4\r\n\r\nbody"}, true},
      {{"GET / HTTP/1.0\r\n\r\n" + std::string(kRequestLimit, 'x')}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packets.back().substr(0, 40));
    RequestReader r;
    EXPECT_EQ(Feed(&r, c.packets), RequestReader::kComplete);
    EXPECT_EQ(r.followed(), c.followed);
  }
}

TEST(RequestReaderTest, WaitsForTheBlankLine) {
  RequestReader r;
  EXPECT_EQ(Feed(&r, {"GET / HTTP/1.0\r\nHost: x\r\n"}), RequestReader::kMore);
  EXPECT_EQ(Feed(&r, {"GET / HTTP/1.0"}), RequestReader::kMore);
  EXPECT_EQ(r.lines().size(), 2u);
}

TEST(RequestReaderTest, OneLineRequestEndsAfterItsLine) {
  RequestReader r;
  EXPECT_EQ(Feed(&r, {"GET /index.htm\r\nignored\r\n"}), RequestReader::kComplete);
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"GET /index.htm"}));
  EXPECT_FALSE(r.http1());
  EXPECT_FALSE(r.MentionsHttp1());
}

TEST(RequestReaderTest, OneLineRequestKeepsWhatCameBehindItForTheChecks) {
  RequestReader r;
  // The lower-case version does not count as HTTP/1, so the request ends after its line. Host and
  // Origin are still kept in trailing(), up to the blank line; the body behind it is not.
  EXPECT_EQ(Feed(&r, {"GET /x http/1.1\r\nHost: a\r\nOrigin: b\r\n\r\nbody\r\n"}),
            RequestReader::kComplete);
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"GET /x http/1.1"}));
  EXPECT_EQ(r.trailing(), (std::vector<std::string>{"Host: a", "Origin: b"}));
  EXPECT_FALSE(r.Bare());
  RequestReader bare;
  Feed(&bare, {"GET /x\r\nHost: a"});
  EXPECT_TRUE(bare.trailing().empty());
  EXPECT_TRUE(bare.Bare());
}

TEST(RequestReaderTest, VersionIsHttp1OnlyAsTheExactThirdWord) {
  // Single spaces separate the words: a doubled space puts /x in third place, and a space at the
  // end leaves an empty third word, so both are kOther and not kNone.
  const struct {
    const char* line;
    RequestVersion version;
  } cases[] = {
      {"GET /x", RequestVersion::kNone},
      {"GET", RequestVersion::kNone},
      {"GET /x HTTP/1.0", RequestVersion::kHttp1},
      {"GET /x HTTP/1.1", RequestVersion::kHttp1},
      {"GET /x HTTP/2.0", RequestVersion::kOther},
      {"GET /x http/1.1", RequestVersion::kOther},
      {"GET /x HTTP/1.", RequestVersion::kOther},
      {"GET /x HTTP/1.0 y", RequestVersion::kOther},
      {"GET  /x HTTP/1.0", RequestVersion::kOther},
      {"GET /x ", RequestVersion::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(VersionOf(c.line), c.version);
  }
}

TEST(RequestReaderTest, PeerEndCompletesWithTheLinesSoFar) {
  RequestReader r;
  Feed(&r, {"GET / HTTP/1.0\r\nHost: a\r\npartial"});
  EXPECT_EQ(r.Finish(), RequestReader::kComplete);
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"GET / HTTP/1.0", "Host: a"}));
  RequestReader empty;
  // An end before the first byte is complete too, so a caller has to expect a request without
  // lines.
  EXPECT_EQ(empty.Finish(), RequestReader::kComplete);
  EXPECT_TRUE(empty.lines().empty());
}

TEST(RequestReaderTest, RequestsBeyondTheLimitAreTooLarge) {
  RequestReader longLine;
  std::string line = "GET /" + std::string(100 * 1024, 'a');
  EXPECT_EQ(Feed(&longLine, {line}), RequestReader::kTooLarge);
  EXPECT_TRUE(longLine.MentionsHttp1() == false);

  RequestReader manyHeaders;
  Feed(&manyHeaders, {"GET / HTTP/1.0\r\n"});
  RequestReader::State s = RequestReader::kMore;
  // Each header is 8 bytes, so the limit must strike within 10,000 of them, at 80,016 bytes with
  // the request line. The cap keeps a reader without a limit from looping on forever.
  for (int i = 0; i < 10000 && s == RequestReader::kMore; ++i)
    s = Feed(&manyHeaders, {"X-A: b\r\n"});
  EXPECT_EQ(s, RequestReader::kTooLarge);
  EXPECT_TRUE(manyHeaders.MentionsHttp1());

  // Within the limit, a body behind the headers does not count.
  RequestReader withBody;
  std::string request = "POST / HTTP/1.0\r\n\r\n" + std::string(200 * 1024, 'b');
  EXPECT_EQ(Feed(&withBody, {request}), RequestReader::kComplete);
}

TEST(RequestReaderTest, ByteByByteLongLineStaysCheap) {
  RequestReader r;
  RequestReader::State s = RequestReader::kMore;
  // Nothing is timed here, but a reader that searched its whole buffer again for each byte would
  // make this loop quadratic.
  for (size_t i = 0; i < kRequestLimit + 10 && s == RequestReader::kMore; ++i) s = r.Add("a", 1);
  EXPECT_EQ(s, RequestReader::kTooLarge);
}

TEST(ParseRequestLineTest, SplitsWordsAndRoutes) {
  struct Case {
    const char* line;
    const char* method;
    // The number is found whatever the case of the method, while the method keeps its spelling; 0
    // stands for a method that is not known.
    int number;
    bool hasUri;
    const char* path;
    // Split at the first question mark: /a%20b.txt?x?y gives the query x?y, and the path stays
    // undecoded.
    const char* query;
    // True for .hts in either case and for a path without a dot. /a.b/c is no template, since a
    // dot in a folder name counts too.
    bool isTemplate;
  } cases[] = {
      {"GET / HTTP/1.0", "GET", 1, true, "/", "", true},
      {"get /search?x=1 HTTP/1.0", "get", 1, true, "/search", "x=1", true},
      {"GET /page.HTS", "GET", 1, true, "/page.HTS", "", true},
      {"GET /img/logo.gif HTTP/1.0", "GET", 1, true, "/img/logo.gif", "", false},
      {"GET /a.b/c HTTP/1.0", "GET", 1, true, "/a.b/c", "", false},
      {"GET /a%20b.txt?x?y HTTP/1.0", "GET", 1, true, "/a%20b.txt", "x?y", false},
      {"POST /x.hts HTTP/1.0", "POST", 2, true, "/x.hts", "", true},
      {"Unlink /x", "Unlink", 7, true, "/x", "", true},
      {"BREW /pot", "BREW", 0, true, "/pot", "", true},
      {"GET", "GET", 1, false, "", "", false},
      {"GET  /double", "GET", 1, true, "", "", true},  // two spaces: empty second word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RequestLine r = ParseRequestLine(c.line);
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.methodNumber, c.number);
    EXPECT_EQ(r.hasUri, c.hasUri);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.query, c.query);
    EXPECT_EQ(r.isTemplate, c.isTemplate);
  }
}

TEST(RequestPathTest, DotDotSegmentsAndFilePaths) {
  EXPECT_TRUE(HasDotDotSegment("/../secret.txt"));
  EXPECT_TRUE(HasDotDotSegment("/a/.."));
  // The query is searched too, and in the next line a backslash separates segments like a slash.
  EXPECT_TRUE(HasDotDotSegment("/x.txt?a/../../b"));
  EXPECT_TRUE(HasDotDotSegment("..\\x"));
  EXPECT_FALSE(HasDotDotSegment("/a..b/c...d"));
  EXPECT_FALSE(HasDotDotSegment("/%2e%2e/x"));
  EXPECT_EQ(RequestFilePath("/box", "en", "/img/logo.gif"), "/box/en/img/logo.gif");
  EXPECT_EQ(RequestFilePath("/box", "en", "x.txt?q=1"), "/box/en/x.txt?q=1");
  EXPECT_EQ(LastExtension("/box/en/a.b/c"), "b/c");
  EXPECT_EQ(LastExtension("/box"), "");
}

TEST(AdmitRequestTest, RefusesForeignHostsAndCrossSiteRequests) {
  // The rows are checked against port 4000. An Origin must name a loopback host with that port,
  // while a Host header passes with 8080. A cross-site navigation is served without a query and
  // refused with one, and a cross-site request in another mode is refused. The Referer counts when
  // Sec-Fetch-Site is absent: in the last row same-origin outweighs a foreign one.
  struct Case {
    std::vector<std::string> headers;
    const char* uri;
    Admission expected;
  } cases[] = {
      {{}, "/", Admission::kServe},
      {{"Host: 127.0.0.1"}, "/", Admission::kServe},
      {{"host: LOCALHOST:8080"}, "/", Admission::kServe},
      {{"Host: localhost."}, "/", Admission::kServe},
      {{"Host: evil.example"}, "/", Admission::kForbidden},
      {{"Host: 127.0.0.1.evil.example"}, "/", Admission::kForbidden},
      {{"Host: localhost:80x"}, "/", Admission::kForbidden},
      {{"Host: 127.0.0.1", "Host: 127.0.0.1"}, "/", Admission::kBadRequest},
      {{"Sec-Fetch-Site: none"}, "/a.hts?x=1", Admission::kServe},
      {{"Sec-Fetch-Site: same-origin"}, "/a.hts?x=1", Admission::kServe},
      {{"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate"}, "/a.hts", Admission::kServe},
      {{"Sec-Fetch-Site: same-site", "Sec-Fetch-Mode: navigate"}, "/a.hts", Admission::kServe},
      {{"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate"},
       "/a.hts?x=1",
       Admission::kForbidden},
      {{"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors"}, "/a.hts", Admission::kForbidden},
      {{"Sec-Fetch-Site: cross-site"}, "/a.hts", Admission::kForbidden},
      {{"Sec-Fetch-Site: bogus"}, "/", Admission::kForbidden},
      {{"Origin: http://127.0.0.1:4000"}, "/", Admission::kServe},
      {{"Origin: http://localhost:4000"}, "/", Admission::kServe},
      {{"Origin: http://127.0.0.1:4001"}, "/", Admission::kForbidden},
      {{"Origin: null"}, "/", Admission::kForbidden},
      {{"Referer: http://127.0.0.1:4000/start.hts?q=1"}, "/", Admission::kServe},
      {{"Referer: https://evil.example/page"}, "/", Admission::kForbidden},
      {{"Sec-Fetch-Site: same-origin", "Referer: https://evil.example/"}, "/", Admission::kServe},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {"GET " + std::string(c.uri) + " HTTP/1.1"};
    lines.insert(lines.end(), c.headers.begin(), c.headers.end());
    lines.push_back("");
    SCOPED_TRACE(c.headers.empty() ? std::string("(none)") : c.headers[0]);
    EXPECT_EQ(AdmitRequest(lines, c.uri, 4000), c.expected);
  }
}

}  // namespace
