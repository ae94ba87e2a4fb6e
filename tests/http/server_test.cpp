// The real server over real sockets: files, error pages, template pages,
// the local-only rule, limits and the access log.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "server_fixture.h"

namespace {

using Setting = Site::Setting;

// Compares whole lines, so letter case, blanks and the full value must all match. The status line
// counts as a header line here, because Split's headers[0] holds it.
bool HasHeader(const Response& r, const std::string& line) {
  for (const std::string& h : r.headers)
    if (h == line) return true;
  return false;
}

// Finds the first line that begins with "name: ", matching case, and returns what follows. A
// missing header and one with an empty value both give "", so a test that cares about the
// difference must look at the headers themselves.
std::string HeaderValue(const Response& r, const std::string& name) {
  // rfind with position 0 can match only at the start of the line, so a name that turns up inside
  // another header's value is not taken for the header.
  for (const std::string& h : r.headers)
    if (h.rfind(name + ": ", 0) == 0) return h.substr(name.size() + 2);
  return "";
}

// Tests compare this page byte for byte, so the mixed line ends (\n inside, \r\n at the end) are
// part of what is expected. The %s is a plain marker for Page404, not a printf format.
const char kPage404[] =
    "<HEAD><TITLE>404 Not Found</TITLE></HEAD>\n<BODY><H1>404 Not Found</H1>\nThe requested "
    "URL <%s> was not found on this server.<BR>\n</BODY>\r\n";

std::string Page404(const std::string& uri) {
  std::string page = kPage404;
  // Swaps the two characters "%s" for the URI exactly as it was requested, query included. As
  // nothing is formatted, a percent sign in the URI stays as it is: "/missing.txt?a=1" gives "URL
  // </missing.txt?a=1> was not found".
  return page.replace(page.find("%s"), 2, uri);
}

// Googletest builds a new fixture for each test, so a test may change its site's files and
// settings without touching the next one. Tests call Configure before they construct the Server,
// which is started on that configuration.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.Write("html/en/style.css", "body { color: red; }\n");
    // The length must be given because the bytes end in two NULs: built from the bare literal, the
    // string would stop at the first NUL and hold 8 bytes instead of 10.
    site.Write("html/en/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    // Lies two levels above html/en, where the link test points "../../secret.txt" to show that it
    // is not served.
    site.Write("secret.txt", "outside the HTML folder\n");
    site.Write("templates/en/start.hts", "Hello $q!\n");
    // Puts several symbols on one line, so that a single comparison shows which of them a query
    // can set and which keep the server's own value.
    site.Write("templates/en/symbols.hts",
               "t=$template u=$URLBase p=$Port v=$Version b=$BuildNumber a=$a\n");
  }
  // As a member of the fixture it outlives every Server that a test body makes on the stack, so
  // the folder is still there while the server shuts down.
  Site site;
};

TEST_F(ServerTest, StaticFileGetsHeadersInOrderThenItsBytes) {
  Server server(site);
  ASSERT_TRUE(server.started());
  Response r = Split(Exchange(server.port(), "GET /style.css HTTP/1.0\r\nAccept: */*\r\n\r\n"));
  // Seven entries are the status line and six fields. The ASSERT ends the test if there are fewer,
  // which keeps the fixed indexes below inside the vector.
  ASSERT_EQ(r.headers.size(), 7u);
  EXPECT_EQ(r.headers[0], "HTTP/1.0 200 OK");
  EXPECT_EQ(r.headers[1].rfind("Date: ", 0), 0u);
  // The time itself changes from run to run, so only the start of the Date line and its last four
  // characters are compared.
  EXPECT_EQ(r.headers[1].substr(r.headers[1].size() - 4), " GMT");
  EXPECT_EQ(r.headers[2], "Server: RorAro/1.0");
  EXPECT_EQ(r.headers[3], "MIME-version: 1.0");
  // Text files name the charset the site is written in (Charmap).
  EXPECT_EQ(r.headers[4], "Content-type: text/css; charset=iso-8859-1");
  EXPECT_EQ(r.headers[5].rfind("Last-modified: ", 0), 0u);
  // 20 visible characters and blanks of the style sheet plus its line end make 21.
  EXPECT_EQ(r.headers[6], "Content-length: 21");
  EXPECT_EQ(r.body, "body { color: red; }\n");

  Response png = Split(Exchange(server.port(), "GET /logo.png HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(png.headers.size(), 7u);
  EXPECT_EQ(HeaderValue(png, "Content-type"), "image/png");
  // All 10 bytes must arrive, including the two NULs at the end: a body handled as a C string
  // would be cut to 8.
  EXPECT_EQ(png.body.size(), 10u);

  // A one-line request gets the bare bytes.
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "body { color: red; }\n");
}

TEST_F(ServerTest, ErrorPagesForBadRequests) {
  // A folder and a fifo exist under these names, so a check for existence alone would not give
  // 404. Opening a fifo for reading normally blocks until a writer comes, and that would stall the
  // server.
  mkdir(site.File("html/en/folder.d").c_str(), 0700);
  mkfifo(site.File("html/en/pipe.txt").c_str(), 0600);
  Server server(site);
  ASSERT_TRUE(server.started());
  // The title of the page differs from the reason in the status line: the page says "400 Badly
  // Formed Request", the header "400 Bad Request". The 405 page differs from its status line in
  // the same way, so the two texts are listed separately.
  const std::string page400 =
      "<HEAD><TITLE>400 Badly Formed Request</TITLE></HEAD>\n<BODY><H1>400 Badly Formed "
      "Request</H1>\nThe request had bad syntax or was inherently impossible to be "
      "satisfied.<BR>\n</BODY>\r\n";
  const std::string page405 =
      "<HEAD><TITLE>405 Unknown Method</TITLE></HEAD>\n<BODY><H1>405 Unknown Method</H1>\nThe "
      "requested method <POST> is not supported on this server.<BR>\n</BODY>\r\n";
  const std::string page403 =
      "<HEAD><TITLE>403 Forbidden</TITLE></HEAD>\n<BODY><H1>403 Forbidden</H1>\nThe request was "
      "refused.<BR>\n</BODY>\r\n";
  // One exchange and its exact answer. The request is a std::string and not a C string, because
  // one case carries a NUL inside it and others are built from pieces.
  struct Case {
    const char* name;
    std::string request;
    const char* statusLine;  // null: the bare page
    std::string body;
  } cases[] = {
      {"missing file, one line", "GET /missing.txt\r\n", nullptr, Page404("/missing.txt")},
      {"missing file", "GET /missing.txt?a=1 HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found",
       Page404("/missing.txt?a=1")},
      {"climbing out", "GET /../secret.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found",
       Page404("/../secret.txt")},
      {"folder", "GET /folder.d HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", Page404("/folder.d")},
      {"fifo", "GET /pipe.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", Page404("/pipe.txt")},
      {"post with body", "POST /x.hts HTTP/1.0\r\nContent-length: 4\r\n\r\nabcd",
       "HTTP/1.0 405 Method Not Allowed", page405},
      {"no uri", "GET\r\n", nullptr, page400},
      {"foreign host", "GET /style.css HTTP/1.1\r\nHost: evil.example\r\n\r\n",
       "HTTP/1.0 403 Forbidden", page403},
      {"two hosts", "GET /style.css HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n",
       "HTTP/1.0 400 Bad Request", page400},
      {"cross-site with query",
       "GET /start.hts?q=1 HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: "
       "navigate\r\n\r\n",
       "HTTP/1.0 403 Forbidden", page403},
      {"foreign origin", "GET /start.hts HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n",
       "HTTP/1.0 403 Forbidden", page403},
      // A line that never ends is no one-line request: its client is told.
      {"huge request line", "GET /" + std::string(100 * 1024, 'a'), "HTTP/1.0 400 Bad Request",
       page400},
      // Any version but HTTP/1.0 and HTTP/1.1 is refused, after the checks
      // of where the request comes from, which read whatever headers came.
      {"other version", "GET /style.css HTTP/2.0\r\n\r\n", "HTTP/1.0 400 Bad Request", page400},
      {"lower-case version", "GET /style.css http/1.1\r\n\r\n", "HTTP/1.0 400 Bad Request",
       page400},
      {"words behind the version", "GET /style.css HTTP/1.0 x\r\n\r\n", "HTTP/1.0 400 Bad Request",
       page400},
      {"lower-case version, foreign host and origin",
       "GET /start.hts?q=1 http/1.1\r\nHost: evil.example\r\nOrigin: http://evil.example\r\n\r\n",
       "HTTP/1.0 403 Forbidden", page403},
      {"no version, foreign host", "GET /start.hts?q=1\r\nHost: evil.example\r\n\r\n", nullptr,
       page403},
      // A NUL would cut the name where it is used; a blank before the colon
      // makes a field that readers disagree about.
      {"nul in the request line", std::string("GET /a.txt\0.css HTTP/1.0\r\n\r\n", 29),
       "HTTP/1.0 400 Bad Request", page400},
      {"blank before a colon", "GET /style.css HTTP/1.1\r\nhost : evil.example\r\n\r\n",
       "HTTP/1.0 400 Bad Request", page400},
      {"thousands of headers",
       "GET / HTTP/1.0\r\n" +
           [] {
             // 5000 lines of 17 bytes make 85,000 bytes of headers, with no blank line behind
             // them. The lambda is called on the spot so that the text can be built inside the
             // table.
             std::string h;
             for (int i = 0; i < 5000; ++i) h += "X-Header: value\r\n";
             return h;
           }(),
       "HTTP/1.0 400 Bad Request", page400},
  };
  // All cases run in turn against one server, so each also shows that the cases before it left the
  // server able to answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = Split(Exchange(server.port(), c.request));
    if (c.statusLine) {
      // A failed ASSERT leaves the whole test, not just this case. It is needed because headers[0]
      // of an empty vector must not be read.
      ASSERT_FALSE(r.headers.empty());
      EXPECT_EQ(r.headers[0], c.statusLine);
      EXPECT_TRUE(HasHeader(r, "Content-type: text/html; charset=utf-8"));
      // The length is compared with the expected body rather than the received one, so a wrong
      // header shows even when the body itself is right.
      EXPECT_EQ(HeaderValue(r, "Content-length"), std::to_string(c.body.size()));
    } else {
      // A one-line request gets no status line or fields, so the error can be told only from the
      // page text.
      EXPECT_TRUE(r.headers.empty());
    }
    EXPECT_EQ(r.body, c.body);
  }
  // The server still serves after all of them.
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "body { color: red; }\n");
}

TEST_F(ServerTest, RequestAnsweredBeforeItWasReadStillReachesItsPeer) {
  Server server(site);
  ASSERT_TRUE(server.started());
  // Far more than the server reads of a request (with or without the end
  // of the stream behind it): the bytes behind the limit must not turn the
  // close into a reset, which can destroy the answer before it is read.
  for (bool shut : {true, false}) {
    SCOPED_TRACE(shut ? "peer ended its side" : "peer still open");
    Client c(server.port());
    // 5 bytes and 400 KiB of one line that never ends. The server has to answer without having
    // seen the end of the request.
    c.Send("GET /" + std::string(400 * 1024, 'a'));
    if (shut) c.ShutdownWrite();
    std::string answer;
    char buffer[4096];
    // Reads with recv directly because the test needs to know how the stream ended: 0 is an
    // orderly end, while a reset gives -1 with errno set.
    ssize_t n;
    while ((n = recv(c.fd(), buffer, sizeof buffer, 0)) > 0) answer.append(buffer, size_t(n));
    // errno is saved at once, before a later call can overwrite it. After an orderly end errno is
    // not meaningful, so 0 is used instead.
    const int err = n < 0 ? errno : 0;
    EXPECT_EQ(err, 0) << "the connection ended with " << strerror(err);
    Response r = Split(answer);
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0], "HTTP/1.0 400 Bad Request");
  }
}

TEST_F(ServerTest, GarbageOfAnyShapeLeavesTheServerServing) {
  Server server(site);
  ASSERT_TRUE(server.started());
  using namespace std::string_literals;
  // The s suffix keeps the NULs, which a plain literal turned into a std::string would lose along
  // with everything behind them. The first literal is split because a hex escape takes every hex
  // digit that follows: "\x01binary" would start with \x01b.
  const std::string shapes[] = {
      "\0\xff\x01"
      "binary without line end"s,
      "\r\n"s,
      "\0\0\r\n\r\n"s,
      "GET /\0\xff"
      ".txt HTTP/1.0\r\n\r\n"s,
      "GET /" + std::string(3000, '/') + " HTTP/1.0\r\n\r\n",
      "\r\r\r\r\r\r"s,
  };
  for (const std::string& bytes : shapes) {
    Client c(server.port());
    c.Send(bytes);
    c.ShutdownWrite();
    // The answer is read but not checked, since only survival matters here: the ordinary request
    // after the loops and the result of Stop() decide the test.
    c.ReadAll(5);
  }
  for (int i = 0; i < 20; ++i) Client gone(server.port());  // closed at once
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "body { color: red; }\n");
  EXPECT_EQ(server.Stop(), 0);
}

// The counterpart of the 403 cases above: these headers name the server itself or a plain
// navigation. Host names match in any letter case, with a trailing dot, and with or without the
// port. A cross-site navigation is served here, while the one with a query on a template page was
// refused.
TEST_F(ServerTest, OwnHostsAndTopLevelNavigationAreServed) {
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string port = std::to_string(server.port());
  // Each entry is one or more header lines without the last line end, which the request adds. The
  // std::string wrappers are needed because a braced list in a range-for must have elements of one
  // type, and some entries are already strings.
  for (const std::string& headers :
       {"Host: 127.0.0.1:" + port, std::string("Host: LocalHost"),
        std::string("Host: localhost.:") + port,
        std::string("Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate"),
        std::string("Sec-Fetch-Site: same-origin"), "Referer: http://127.0.0.1:" + port + "/x"}) {
    SCOPED_TRACE(headers);
    Response r =
        Split(Exchange(server.port(), "GET /style.css HTTP/1.1\r\n" + headers + "\r\n\r\n"));
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0], "HTTP/1.0 200 OK");
  }
}

TEST_F(ServerTest, RequestSplitInsideALineIsReassembled) {
  Server server(site);
  ASSERT_TRUE(server.started());
  Client c(server.port());
  // The break falls inside the file name, so the server must join "/sty" and "le.css" before it
  // looks at the line. The pauses make it likely that the pieces arrive as separate reads, as TCP
  // keeps no boundaries between sends.
  c.Send("GET /sty");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  c.Send("le.css HTTP/1.0\r\nAccept: */*\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(c.ClosedWithin(0.2));  // not answered before the blank line
  // This empty line ends the headers, and only now may the answer come.
  c.Send("\r\n");
  EXPECT_EQ(Split(c.ReadAll()).body, "body { color: red; }\n");
}

TEST_F(ServerTest, ConnectionClosedWithoutARequestGetsThe400Page) {
  Server server(site);
  ASSERT_TRUE(server.started());
  Client c(server.port());
  // Ends only the sending side. The receiving side stays open, so the page can still arrive.
  c.ShutdownWrite();
  EXPECT_NE(c.ReadAll().find("400 Badly Formed Request"), std::string::npos);
}

TEST_F(ServerTest, TemplatePagesGetQueryAndRequestSymbols) {
  site.Write("templates/en/results.hts", "results q=$q\n");
  site.Write("templates/en/command.hts", "#FOO bar\nnext\n");
  // A file named x below it makes folder.hts a folder: the name looks like a template, but there
  // is no template to run, and the request below expects 404.
  site.Write("templates/en/folder.hts/x", "");
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string port = std::to_string(server.port());
  // In a query + becomes a blank and %21 becomes "!", so q=a+b%21 is "a b!", and the template's
  // own "!" gives "Hello a b!!". A repeated name joins its values with a blank (a=1&a=2 gives "1
  // 2"), but an empty first value adds none (a=&a=2 gives "2"). Port and Version from the query do
  // not replace the server's own.
  struct Case {
    const char* request;
    std::string page;  // the body begins with this
  } cases[] = {
      {"GET /start.hts?q=a+b%21 HTTP/1.0\r\n\r\n", "Hello a b!!"},
      {"GET /?template=/results.hts&q=a+b%21 HTTP/1.0\r\n\r\n", "results q=a b!"},
      {"GET /symbols.hts?a=1&a=2&Port=1&Version=9 HTTP/1.0\r\n\r\n",
       "t=symbols.hts u=/symbols.hts?a=1&a=2&Port=1&Version=9 p=" + port + " v=1.00 b=[93] a=1 2"},
      // A command word nobody knows reaches the page unchanged, without a line end.
      {"GET /command.hts HTTP/1.0\r\n\r\n", "#FOO barnext\n"},
      {"GET /symbols.hts?a=&a=2 HTTP/1.0\r\n\r\n",
       "t=symbols.hts u=/symbols.hts?a=&a=2 p=" + port + " v=1.00 b=[93] a=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Response r = Split(Exchange(server.port(), c.request));
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0], "HTTP/1.0 200 OK");
    EXPECT_EQ(r.headers[4], "Content-type: text/html; charset=iso-8859-1");
    // Where a static file has its Last-modified line, a template page has this one, as its content
    // depends on the request.
    EXPECT_EQ(r.headers[5], "Cache-control: no-cache");
    EXPECT_EQ(HeaderValue(r, "Content-length"), std::to_string(r.body.size()));
    // Only the beginning is compared, so the cases need not spell out the line ends at the end of
    // a page.
    EXPECT_EQ(r.body.substr(0, c.page.size()), c.page);
  }
  // One-line request: the page without headers.
  EXPECT_EQ(Exchange(server.port(), "GET /start.hts?q=x\r\n").rfind("Hello x!", 0), 0u);
  // Missing templates and folders are missing pages (the Default page of
  // "/" does not exist in this site either).
  for (const char* request : {"GET / HTTP/1.0\r\n\r\n", "GET /folder.hts HTTP/1.0\r\n\r\n",
                              "GET /nothing.hts HTTP/1.0\r\n\r\n"}) {
    SCOPED_TRACE(request);
    Response r = Split(Exchange(server.port(), request));
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0], "HTTP/1.0 404 Not Found");
    EXPECT_NE(r.body.find("not found"), std::string::npos);
  }
  // A template name never leaves the template folder, is never run as a
  // reference, and a request cannot choose the template folder.
  site.Write("outside.hts", "OUTSIDE\n");
  site.Write("en/outside.hts", "OUTSIDE\n");  // for a template folder of the site itself
  // Decoded, %24 is "$", %23 is "#" and %2F is "/", so these ask for the templates "$Port" and
  // "#GetServerVariable(HOME)" and climb with hidden slashes. Each must be treated as the name of
  // a template that does not exist.
  for (const char* request :
       {"GET /?template=../../outside.hts HTTP/1.0\r\n\r\n",
        "GET /?template=%24Port HTTP/1.0\r\n\r\n",
        "GET /?template=%23GetServerVariable(HOME) HTTP/1.0\r\n\r\n",
        "GET /..%2F..%2Foutside.hts?template=/../../outside.hts HTTP/1.0\r\n\r\n"}) {
    SCOPED_TRACE(request);
    Response r = Split(Exchange(server.port(), request));
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0], "HTTP/1.0 404 Not Found");
    EXPECT_EQ(r.body.find("OUTSIDE"), std::string::npos);
  }
  // Sends the site's folder under the name $TemplateBox. If the query could set that, the file
  // en/outside.hts written above would be found below it and its text would appear.
  Response box = Split(Exchange(
      server.port(), "GET /outside.hts?$TemplateBox=" + site.path() + "/ HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(box.body.find("OUTSIDE"), std::string::npos);
  EXPECT_EQ(box.headers[0], "HTTP/1.0 404 Not Found");
}

TEST_F(ServerTest, RootRunsTheDefaultPageAndMissingPagesGetTheBogusPage) {
  // Each row is a section, a key and a value. Default names the template that "/" runs, and Bogus
  // names the page sent in place of the built-in 404 text.
  site.Configure({{"HTML", "Default", "home.hts"}, {"HTML", "Bogus", "sorry.htm"}});
  site.Write("templates/en/home.hts", "home t=$template");
  site.Write("templates/en/search.hts", "search page");
  // The include gives no text and the rest of the line stays, so the page is " missing include"
  // with its leading blank.
  site.Write("templates/en/inc.hts", "#INCLUDE(en/none.hts) missing include");
  site.Write("html/en/sorry.htm", "<p>Sorry</p>");
  Server server(site);
  ASSERT_TRUE(server.started());
  // The templates were written without a line end and the pages have one, so the interpreter adds
  // it. The Bogus page is a plain file and arrives unchanged, and it keeps the 404 status.
  // "/search" has no suffix and still finds search.hts.
  struct Case {
    const char* request;
    const char* status;
    const char* body;
  } cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", "home t=home.hts\n"},
      {"GET /search HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", "search page\n"},
      {"GET /nothing HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", "<p>Sorry</p>"},
      {"GET /nothing.hts?q=1 HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", "<p>Sorry</p>"},
      // Inside a page a missing template keeps the interpreter's text.
      {"GET /inc.hts HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", " missing include\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Response r = Split(Exchange(server.port(), c.request));
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0], c.status);
    EXPECT_EQ(r.body, c.body);
  }
  // Stopping first matters: log lines are not on disk at once, so reading the file before this
  // could miss them.
  EXPECT_EQ(server.Stop(), 0);
  // 12 is the length of "<p>Sorry</p>". A Bogus file is counted in the log, while the built-in 404
  // page is logged with 0.
  EXPECT_NE(site.Read("access.log").find("\"GET /nothing HTTP/1.0\" 404 12\n"), std::string::npos)
      << site.Read("access.log");
}

// Templates are kept between requests, but a change of the file (one of the
// same size within the same second included) is seen by the next request.
TEST_F(ServerTest, TemplatePageFollowsItsFileAtOnce) {
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string file = site.File("templates/en/edit.hts");
  // "one" and "two" have the same length and follow each other quickly, so neither the size nor a
  // time in whole seconds can tell them apart. Removing the file and writing it again covers a
  // kept template whose file has gone.
  const struct {
    const char* text;  // nullptr: the file is removed
    const char* status;
    const char* body;
  } steps[] = {
      {"one", "HTTP/1.0 200 OK", "one\n"},
      {"two", "HTTP/1.0 200 OK", "two\n"},
      {nullptr, "HTTP/1.0 404 Not Found", nullptr},
      {"three", "HTTP/1.0 200 OK", "three\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text ? step.text : "(removed)");
    if (step.text)
      site.Write("templates/en/edit.hts", step.text);
    else
      std::filesystem::remove(file);
    // Both spellings reach the same template, with and without the suffix, and each must see the
    // change.
    for (const char* request : {"GET /edit.hts HTTP/1.0\r\n\r\n", "GET /edit HTTP/1.0\r\n\r\n"}) {
      Response r = Split(Exchange(server.port(), request));
      ASSERT_FALSE(r.headers.empty());
      EXPECT_EQ(r.headers[0], step.status);
      if (step.body) {
        EXPECT_EQ(r.body, step.body);
      }
    }
  }
}

// A small file is answered from its copy only once the copy can be
// trusted (its file unchanged for a second), and a change is seen at once.
TEST_F(ServerTest, StaticFileFollowsItsFileAtOnce) {
  site.Write("html/en/edit.txt", "first\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  // A little more than the second that the file must stay unchanged before its copy may be used.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const std::string request = "GET /edit.txt HTTP/1.0\r\n\r\n";
  Response read = Split(Exchange(server.port(), request));
  // The same request again, now possibly answered from memory. Its headers must equal those of the
  // first answer, except the Date, which may have moved on.
  Response copied = Split(Exchange(server.port(), request));
  ASSERT_EQ(read.headers.size(), 7u);
  ASSERT_EQ(copied.headers.size(), read.headers.size());
  for (size_t i = 0; i < read.headers.size(); ++i)
    if (i != 1) {  // all but the Date
      EXPECT_EQ(copied.headers[i], read.headers[i]);
    }
  EXPECT_EQ(copied.body, "first\n");
  const struct {
    const char* text;  // nullptr: the file is removed
    const char* status;
    const char* body;
  } steps[] = {
      {"FIRST", "HTTP/1.0 200 OK", "FIRST\n"},  // the same size
      {"second, longer", "HTTP/1.0 200 OK", "second, longer\n"},
      {nullptr, "HTTP/1.0 404 Not Found", nullptr},
      {"third", "HTTP/1.0 200 OK", "third\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text ? step.text : "(removed)");
    if (step.text)
      site.Write("html/en/edit.txt", std::string(step.text) + "\n");
    else
      std::filesystem::remove(site.File("html/en/edit.txt"));
    // Asked twice after each change, because the first answer may leave a copy behind that the
    // second one is served from.
    for (int i = 0; i < 2; ++i) {
      Response r = Split(Exchange(server.port(), request));
      ASSERT_FALSE(r.headers.empty());
      EXPECT_EQ(r.headers[0], step.status);
      if (step.body) {
        EXPECT_EQ(r.body, step.body);
      }
    }
  }
}

// Link targets count from the folder that holds the link: "../common/shared.css" in html/en leads
// to html/common, still inside html, and is served. "../../secret.txt" leaves html and is answered
// like a missing file. Templates follow the same rule below their own folder, also when they are
// reached through #INCLUDE.
TEST_F(ServerTest, LinksServeInsideTheirFoldersOnly) {
  namespace fs = std::filesystem;
  site.Write("html/common/shared.css", "shared\n");
  fs::create_symlink("../common/shared.css", site.File("html/en/shared.css"));
  fs::create_symlink("../../secret.txt", site.File("html/en/leak.txt"));
  site.Write("templates/common/page.hts", "common page\n");
  fs::create_symlink("../common/page.hts", site.File("templates/en/page.hts"));
  site.Write("outside.hts", "outside template\n");
  fs::create_symlink("../../outside.hts", site.File("templates/en/out.hts"));
  site.Write("templates/en/includes.hts", "#INCLUDE(en/out.hts) not included\n");
  site.Write("html/en/later.txt", "was inside\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  EXPECT_EQ(Exchange(server.port(), "GET /shared.css\r\n"), "shared\n");
  EXPECT_EQ(Exchange(server.port(), "GET /leak.txt\r\n"), Page404("/leak.txt"));
  // The file ends in one line end and the interpreter adds another. The static file above gets
  // nothing added.
  EXPECT_EQ(Exchange(server.port(), "GET /page.hts\r\n"), "common page\n\n");
  EXPECT_EQ(Split(Exchange(server.port(), "GET /out.hts HTTP/1.0\r\n\r\n")).headers[0],
            "HTTP/1.0 404 Not Found");
  EXPECT_EQ(Exchange(server.port(), "GET /includes.hts\r\n").find("outside template"),
            std::string::npos);
  // A file served (and kept in memory) that becomes a link out of the
  // folder is no longer served.
  EXPECT_EQ(Exchange(server.port(), "GET /later.txt\r\n"), "was inside\n");
  // The old file must go first, as create_symlink fails when the name already exists.
  fs::remove(site.File("html/en/later.txt"));
  fs::create_symlink("../../secret.txt", site.File("html/en/later.txt"));
  EXPECT_EQ(Exchange(server.port(), "GET /later.txt\r\n"), Page404("/later.txt"));
}

TEST_F(ServerTest, PageOutputIsBoundedWithANote) {
  // Nothing in the loop of the template below changes n, so it would run for ever: only this limit
  // ends the page.
  site.Configure({{"Server", "MaxPageSize", "1000"}});
  site.Write("templates/en/flood.hts",
             "#DEFINE n 1\n#WHILE(n)\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n#DONE(n)\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  Response r = Split(Exchange(server.port(), "GET /flood.hts HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(r.body.rfind(std::string(39, 'x'), 0), 0u);
  EXPECT_NE(r.body.find("The page was cut here"), std::string::npos);
  // The limit of 1000 bytes does not count the note about the cut, and the 200 above it leave room
  // for that.
  EXPECT_LT(r.body.size(), 1200u);
  EXPECT_EQ(HeaderValue(r, "Content-length"), std::to_string(r.body.size()));
  EXPECT_EQ(server.Stop(), 0);
  // The message names the template by its path below the template folder, language folder
  // included.
  EXPECT_NE(server.Errors().find("Page en/flood.hts cut at 1000 bytes"), std::string::npos);
}

TEST_F(ServerTest, LongPageIsSentWhole) {
  std::string tpl;
  for (int i = 0; i < 3000; ++i) tpl += "line number " + std::to_string(i) + " of a long page\n";
  site.Write("templates/en/long.hts", tpl);
  Server server(site);
  ASSERT_TRUE(server.started());
  Response r = Split(Exchange(server.port(), "GET /long.hts HTTP/1.0\r\n\r\n"));
  EXPECT_GT(r.body.size(), 60000u);
  EXPECT_EQ(HeaderValue(r, "Content-length"), std::to_string(r.body.size()));
  EXPECT_NE(r.body.find("line number 2999 of a long page"), std::string::npos);
}

TEST_F(ServerTest, OnlyExactly127001IsServed) {
  Server server(site);
  ASSERT_TRUE(server.started());
  Client other(server.port(), "127.0.0.2");
  ASSERT_TRUE(other.connected());
  other.Send("GET /style.css HTTP/1.0\r\n\r\n");
  Response r = Split(other.ReadAll());
  ASSERT_FALSE(r.headers.empty());
  EXPECT_EQ(r.headers[0], "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(r.body, "Unauthorized");
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(server.Errors().find("Connection rejected - No local connection"), std::string::npos);
  const std::string log = site.Read("access.log");
  EXPECT_NE(log.find("127.0.0.2 - - ["), std::string::npos);
  // The request was sent but is logged as an empty string with 0 bytes, since the connection is
  // rejected whatever it asks for.
  EXPECT_NE(log.find("] \"\" 401 0\n"), std::string::npos);
}

// Runs `command` to its end and returns its standard output.
std::string Output(const std::string& command) {
  // Stays empty when the command cannot be started, so callers see that as an answer without
  // headers. The exit status is not passed on.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  // fread gives less than a full buffer only at the end or on an error, and 0 ends the loop.
  // Appending by count keeps NUL bytes in the output.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST_F(ServerTest, AnotherUsersConnectionGetsThe401Page) {
  if (geteuid() != 0) GTEST_SKIP() << "connecting as a second user (uid 65534) needs root";
  Server server(site);
  ASSERT_TRUE(server.started());
  // popen starts sh, but /dev/tcp is a feature of bash, so bash is called by name. Descriptor 3 is
  // the connection in both directions, and cat reads it until the server closes. The doubled
  // backslashes leave \r\n for the shell's printf to turn into line ends.
  const std::string asNobody =
      "setpriv --reuid=65534 --regid=65534 --clear-groups bash -c 'exec 3<>/dev/tcp/127.0.0.1/" +
      std::to_string(server.port()) +
      " && printf \"GET /style.css HTTP/1.0\\r\\n\\r\\n\" >&3 && cat <&3'";
  Response r = Split(Output(asNobody));
  ASSERT_FALSE(r.headers.empty());
  EXPECT_EQ(r.headers[0], "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(r.body, "Unauthorized");
  // The server's own user is still served.
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "body { color: red; }\n");
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(server.Errors().find("Connection rejected - Another user's connection (uid 65534)\n"),
            std::string::npos);
  const std::string log = site.Read("access.log");
  EXPECT_NE(log.find("127.0.0.1 - - ["), std::string::npos);
  EXPECT_NE(log.find("] \"\" 401 0\n"), std::string::npos);
}

TEST_F(ServerTest, AtMaxClientsASilentConnectionMakesRoomAndABusyOneDoesNot) {
  // One place and a grace time of one second: every further connection in this test has to compete
  // with the one before it.
  site.Configure({{"Server", "MaxClients", "1"}, {"Server", "GraceTime", "1"}});
  site.Write("html/en/big.bin", std::string(16 * 1024 * 1024, 'b'));
  Server server(site);
  ASSERT_TRUE(server.started());
  // A peer that is still sending its request keeps its place for the grace
  // time: the newcomer gets the 503 page, not the other an empty close.
  Client sending(server.port());
  // The blank line is left out on purpose, so this request stays unfinished and the connection
  // holds the only place.
  sending.Send("GET /style.css HTTP/1.0\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Response refused = Split(Exchange(server.port(), "GET /style.css HTTP/1.0\r\n\r\n"));
  ASSERT_FALSE(refused.headers.empty());
  EXPECT_EQ(refused.headers[0], "HTTP/1.0 503 Service Unavailable");
  // Once silent that long it gives way: a peer that says nothing cannot
  // keep the user out.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // By now the peer has been silent for at least 1.3 seconds (200 ms and 1100 ms), longer than its
  // grace time, so the newcomer takes its place.
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "body { color: red; }\n");
  EXPECT_TRUE(sending.ClosedWithin(2));
  // A connection that is being answered (a reader that does not read) keeps
  // its place: the next one gets the 503 page.
  Client busy(server.port());
  busy.Send("GET /big.bin HTTP/1.0\r\n\r\n");
  // Gives the server time to start on the 16 MiB and fill the socket buffers, so that the rest of
  // the answer is still waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Response r = Split(Exchange(server.port(), "GET /style.css HTTP/1.0\r\n\r\n"));
  ASSERT_FALSE(r.headers.empty());
  EXPECT_EQ(r.headers[0], "HTTP/1.0 503 Service Unavailable");
  EXPECT_NE(r.body.find("503 Server Capacity Reached"), std::string::npos);
  // Refusing the newcomer must not harm the answer under way: every byte still arrives once the
  // peer reads.
  EXPECT_EQ(Split(busy.ReadAll()).body.size(), 16u * 1024 * 1024);
  // Once the answered connection is removed, there is room again.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "body { color: red; }\n");
}

TEST_F(ServerTest, BurstBeyondMaxClientsGetsAStatusLineForEveryRequest) {
  site.Configure({{"Server", "MaxClients", "64"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  // 300 peers connect at once, then each sends its whole request: those
  // the server took are answered, the others get the 503 page; none is
  // closed empty to make room for the next.
  std::vector<std::unique_ptr<Client>> peers;
  // All peers connect before any of them sends, so the server faces far more open connections than
  // the 64 it may hold while none has a request to answer yet.
  for (int i = 0; i < 300; ++i) {
    peers.push_back(std::make_unique<Client>(server.port()));
    ASSERT_TRUE(peers.back()->connected());
  }
  for (auto& peer : peers) peer->Send("GET /style.css HTTP/1.0\r\n\r\n");
  int served = 0, busy = 0;
  for (size_t i = 0; i < peers.size(); ++i) {
    SCOPED_TRACE("peer " + std::to_string(i));
    Response r = Split(peers[i]->ReadAll());
    ASSERT_FALSE(r.headers.empty()) << "an empty answer";
    if (r.headers[0] == "HTTP/1.0 200 OK")
      ++served;
    else if (r.headers[0] == "HTTP/1.0 503 Service Unavailable")
      ++busy;
    else
      ADD_FAILURE() << r.headers[0];
  }
  EXPECT_EQ(served + busy, 300);
  // More than 64 may be served, because a finished answer frees its place for a peer still
  // waiting. At least the 64 places must have been used.
  EXPECT_GE(served, 64);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Errors().find("Connection dropped to make room"), std::string::npos);
}

TEST_F(ServerTest, RequestThatDoesNotArriveInTimeIsDropped) {
  // The idle Timeout is long; the request deadline is not.
  site.Configure({{"Server", "RequestTimeout", "1"}, {"Server", "Timeout", "600"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  Client trickle(server.port());
  trickle.Send("GET /style.css HTTP/1.0\r\n");
  // Waits far less than the Timeout of 600, so only the request deadline can have closed the
  // connection.
  EXPECT_TRUE(trickle.ClosedWithin(4));
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "body { color: red; }\n");
}

TEST_F(ServerTest, MaxClientsZeroRefusesEveryone) {
  site.Configure({{"Server", "MaxClients", "0"}});
  Server server(site);
  // Zero clients is a valid setting: the server still starts and listens, and it tells its
  // visitors that it is full.
  ASSERT_TRUE(server.started());
  EXPECT_NE(Exchange(server.port(), "GET /style.css\r\n").find("503 Server Capacity"),
            std::string::npos);
}

TEST_F(ServerTest, IdleConnectionIsDroppedAfterTimeout) {
  // Idle connections are found by the sweep that Sanity paces, so a connection can live a little
  // longer than Timeout. With both at 1, the waits below leave ample room.
  site.Configure({{"Server", "Timeout", "1"}, {"Server", "Sanity", "1"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  Client quiet(server.port());
  // Has sent part of a request, while the other has sent nothing: both kinds of silence must end
  // in a close.
  Client partial(server.port());
  partial.Send("GET /style.css HTTP/1.0\r\n");
  EXPECT_TRUE(quiet.ClosedWithin(5));
  EXPECT_TRUE(partial.ClosedWithin(5));
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "body { color: red; }\n");
}

TEST_F(ServerTest, SlowReaderHoldsOnlyItsOwnConnection) {
  // More than the socket buffers of both ends hold.
  const size_t size = 24 * 1024 * 1024 + 123;
  std::string big(size, 'x');
  // Marks each 4096-byte block with a letter: "a" at 0, "b" at 4096, and "a" again at 106,496. A
  // block lost, repeated or out of order then changes the text, which a file of equal bytes would
  // hide.
  for (size_t i = 0; i < size; i += 4096) big[i] = char('a' + (i / 4096) % 26);
  site.Write("html/en/big.txt", big);
  Server server(site);
  ASSERT_TRUE(server.started());
  Client slow(server.port());
  slow.Send("GET /big.txt HTTP/1.0\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The server answers others while the slow reader reads nothing.
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "body { color: red; }\n");
  Response r = Split(slow.ReadAll(30));
  EXPECT_EQ(HeaderValue(r, "Content-length"), std::to_string(size));
  EXPECT_EQ(r.body.size(), size);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings of 24 MiB when they
  // differ.
  EXPECT_TRUE(r.body == big);
}

// Connections sending one large file at once (the server keeps it open
// between requests) each get all of it, in order.
TEST_F(ServerTest, OneLargeFileSentToSeveralPeersAtOnceReachesEachWhole) {
  // More than the socket buffers hold, so that the sends interleave.
  const size_t size = 12 * 1024 * 1024 + 7;
  std::string big(size, 'x');
  for (size_t i = 0; i < size; i += 1000) big[i] = char('a' + (i / 1000) % 26);
  site.Write("html/en/big.txt", big);
  Server server(site);
  ASSERT_TRUE(server.started());
  std::vector<std::unique_ptr<Client>> peers;
  // Started 100 ms apart, so the answers stand at different places in the same open file. If they
  // shared one read position, each would take bytes meant for another.
  for (int i = 0; i < 3; ++i) {
    peers.push_back(std::make_unique<Client>(server.port()));
    peers.back()->Send("GET /big.txt HTTP/1.0\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The peers are read one after the other, so the later ones stand still with full buffers while
  // the first is drained.
  for (size_t i = 0; i < peers.size(); ++i) {
    SCOPED_TRACE(i);
    Response r = Split(peers[i]->ReadAll(30));
    EXPECT_EQ(r.body.size(), size);
    EXPECT_TRUE(r.body == big);
  }
}

// An answer's access-log line is written before the write that can end the
// answer, not after it: a server killed while a peer reads the end of an
// answer has its line. A large file's line still counts all its bytes.
TEST_F(ServerTest, AnswerIsLoggedBeforeItsLastWrite) {
  // More than the socket buffers of both ends hold.
  std::string page;
  while (page.size() < 24u * 1024 * 1024) page += std::string(99, 'p') + "\n";
  // Lines of 100 bytes until 24 MiB are reached: 251,659 lines, or 25,165,900 bytes.
  site.Write("templates/en/large.hts", page);
  const std::string file(3 * 1024 * 1024 + 5, 'f');
  site.Write("html/en/large.txt", file);
  Server server(site);
  ASSERT_TRUE(server.started());
  Client stalled(server.port());
  stalled.Send("GET /large.hts HTTP/1.0\r\n\r\n");
  // Template pages are logged with 0 bytes whatever their size, so the line is known before the
  // answer ends.
  const std::string line = "\"GET /large.hts HTTP/1.0\" 200 0\n";
  // Looks for up to 5 seconds (100 times 50 ms). The peer reads nothing meanwhile, so the answer
  // cannot be finished when the line appears.
  for (int i = 0; i < 100 && site.Read("access.log").find(line) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(site.Read("access.log").find(line), std::string::npos) << site.Read("access.log");
  Response r = Split(stalled.ReadAll(30));
  EXPECT_EQ(HeaderValue(r, "Content-length"), std::to_string(r.body.size()));
  // The page may be longer than its template, because the interpreter adds a line end.
  EXPECT_GE(r.body.size(), page.size());

  EXPECT_EQ(Split(Exchange(server.port(), "GET /large.txt HTTP/1.0\r\n\r\n")).body, file);
  EXPECT_EQ(server.Stop(), 0);
  // Unlike the template page, the static file is logged with its full size, here 3,145,733 bytes.
  EXPECT_NE(site.Read("access.log")
                .find("\"GET /large.txt HTTP/1.0\" 200 " + std::to_string(file.size()) + "\n"),
            std::string::npos)
      << site.Read("access.log");
}

// The listener asks for one more connection after each it took; finding
// none is no connection request of its own in the debug output.
TEST_F(ServerTest, DebugOutputReportsEachConnectionRequestOnce) {
  site.Configure({{"Status", "Enable", "1"}, {"Status", "Debug", "1"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  // One exchange after the other, so each connection is a separate one for the listener, and each
  // message must appear exactly three times.
  for (int i = 0; i < 3; ++i) Exchange(server.port(), "GET /style.css HTTP/1.0\r\n\r\n");
  EXPECT_EQ(server.Stop(), 0);
  const std::string errors = server.Errors();
  // Counts how often the text occurs, searching on from one character behind each hit.
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = errors.find(text); at != std::string::npos; at = errors.find(text, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(" - Connection request:"), 3u) << errors;
  EXPECT_EQ(count("Connection accepted!!!"), 3u) << errors;
}

TEST_F(ServerTest, AccessLogLinesAndCleanShutdown) {
  site.Configure({{"Status", "Debug", "1"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  Exchange(server.port(), "GET /style.css HTTP/1.0\r\n\r\n");
  // The log is flushed after each sweep (every Sanity second).
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  // Checked while the server still runs: the line must reach the file through the sweep and not
  // only at shutdown.
  EXPECT_NE(site.Read("access.log").find("\"GET /style.css HTTP/1.0\" 200 21\n"),
            std::string::npos);
  Exchange(server.port(), "GET /missing.txt\r\n");
  Exchange(server.port(), "GET /start.hts?q=1 HTTP/1.0\r\n\r\n");
  Client open(server.port());  // still open at shutdown
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.Stop(), 0);
  std::string log = site.Read("access.log");
  std::vector<std::string> lines;
  size_t start = 0;
  // Keeps only lines that end in \n. A half-written last line would be left out and show up as a
  // wrong count.
  for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(log.substr(start, end - start));
  // Three requests make four lines, because the missing file is logged twice. The connection that
  // is still open and asked for nothing adds none.
  ASSERT_EQ(lines.size(), 4u) << log;
  // Cuts off everything before the "]", as the time stamp differs from run to run.
  auto tail = [](const std::string& line) { return line.substr(line.find(']')); };
  // An accepted local client is logged by this name, while a rejected one is logged by its
  // address.
  EXPECT_EQ(lines[0].rfind("Local loopback - - [", 0), 0u);
  EXPECT_EQ(tail(lines[0]), "] \"GET /style.css HTTP/1.0\" 200 21");
  EXPECT_EQ(tail(lines[1]), "] \"GET /missing.txt\" 404 0");
  // The whole lines are compared, time stamp included, so both entries must carry the same time.
  EXPECT_EQ(lines[1], lines[2]);  // the status page and the answered request
  EXPECT_EQ(tail(lines[3]), "] \"GET /start.hts?q=1 HTTP/1.0\" 200 0");
  const std::string errors = server.Errors();
  EXPECT_NE(errors.find(" - Connection request:Local loopback (127.0.0.1)\n"), std::string::npos);
  EXPECT_NE(errors.find("Sent 404 status message to client\n"), std::string::npos);
  EXPECT_NE(errors.find("Connection closed.\n"), std::string::npos);
  // Stop() ended the server with this connection open, and the peer must see it closed.
  EXPECT_TRUE(open.ClosedWithin(1));
}

TEST_F(ServerTest, PortInUseEndsStartUp) {
  Server first(site);
  ASSERT_TRUE(first.started());
  // A second site with its own files, so the two servers share nothing but the port number.
  Site other;
  other.Configure({{"Server", "PortNumber", std::to_string(first.port())}});
  std::string errors;
  EXPECT_EQ(
      RunServerToEnd(other, {"-quiet", "-headless", "-config", other.File("roraro.cfg")}, &errors),
      1);
  // One line naming the port and the reason.
  EXPECT_NE(errors.find("RorAro cannot listen on port " + std::to_string(first.port()) +
                        ": address already in use (another program listens on it).\n"),
            std::string::npos)
      << errors;
}

TEST_F(ServerTest, APortOutsideTheRangeEndsStartUpWithOneLine) {
  Site other;
  // Above 65535. Cut down to 16 bits it would be 34463, a usable port, so the range must be
  // checked before the number is narrowed.
  other.Configure({{"Server", "PortNumber", "99999"}});
  std::string errors;
  EXPECT_EQ(
      RunServerToEnd(other, {"-quiet", "-headless", "-config", other.File("roraro.cfg")}, &errors),
      1);
  EXPECT_NE(errors.find("RorAro cannot listen on port 99999: not a port number (0 to 65535).\n"),
            std::string::npos)
      << errors;
}

TEST_F(ServerTest, WithoutAConfigurationFileTheDefaultsServe) {
  std::filesystem::remove(site.File("roraro.cfg"));
  Server server(site);
  ASSERT_TRUE(server.started());
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "body { color: red; }\n");
  EXPECT_EQ(Exchange(server.port(), "GET /start.hts?q=1\r\n").rfind("Hello 1!", 0), 0u);
  EXPECT_EQ(server.Stop(), 0);
  // Without a configuration the log goes to roraro.log instead of the access.log that the other
  // tests read.
  EXPECT_NE(site.Read("roraro.log").find("\"GET /style.css\" 200 21\n"), std::string::npos);
}

TEST_F(ServerTest, MissingHtmlFolderGives404) {
  // The folder is missing but the server still starts. style.css exists in html/en, so the 404
  // shows that the configured folder is the one used.
  site.Configure({{"HTML", "Box", "./no-such-folder"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), Page404("/style.css"));
}

TEST_F(ServerTest, FileOver2GiBGetsItsFullLength) {
  // The cast comes before the shift because 3 << 30 does not fit an int. The size is
  // 3,221,225,472, above the largest signed 32-bit value of 2,147,483,647, so a length kept in an
  // int would come out wrong.
  const int64_t size = int64_t(3) << 30;
  site.Write("html/en/huge.txt", "");
  ASSERT_EQ(truncate(site.File("html/en/huge.txt").c_str(), size), 0);  // sparse
  Server server(site);
  ASSERT_TRUE(server.started());
  {
    Client c(server.port());
    c.Send("GET /huge.txt HTTP/1.0\r\n\r\n");
    std::string head;
    char buffer[4096];
    // Reads only until the blank line behind the headers. The last piece may hold some of the
    // body, which does not disturb the search below.
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(c.fd(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, size_t(n));
    }
    EXPECT_NE(head.find("\r\nContent-length: 3221225472\r\n"), std::string::npos);
  }  // the peer leaves in the middle of the body
  // The peer above closed with most of its answer unsent. The failed write must cost only that
  // connection.
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "body { color: red; }\n");
}

TEST_F(ServerTest, TranslationReplacesTheErrorPages) {
  site.Configure({{"Server", "Language", "cs"}});
  // SetUp wrote a style.css for en as well, so getting "cs" back shows that the language also
  // picks the folder for files.
  site.Write("html/cs/style.css", "cs\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  EXPECT_NE(Exchange(server.port(), "GET /missing.txt\r\n").find("404 Nenalezeno"),
            std::string::npos);
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "cs\n");
}

TEST_F(ServerTest, HiddenTemplateRunsAtStartUp) {
  // No request asks for this template: the file it writes appears only if the server runs it by
  // itself.
  site.Write("templates/en/hidden.hts", "#OUTPUT hidden.out w\nthrown away\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  // Polls for up to 5 seconds, as the template may still be running when the server already
  // accepts connections.
  for (int i = 0; i < 100 && !std::filesystem::exists(site.File("hidden.out")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(std::filesystem::exists(site.File("hidden.out")));
}

// The browser is a script that appends its argument to a file.
class BrowserTest : public ServerTest {
 protected:
  void SetUp() override {
    // The base SetUp comes first, so the tests here have the same pages as the others.
    ServerTest::SetUp();
    site.Write("browser.sh", "#!/bin/sh\necho \"$1\" >> opened.txt\n");
    // The script must be executable for its owner, or the server could not start it as a browser.
    chmod(site.File("browser.sh").c_str(), 0700);
  }
  // Looks every 50 ms, 20 times a second, so 5 seconds are 100 rounds. Returns as soon as the file
  // holds any text, and whatever the last read gives (empty if no browser was started) when the
  // time is up.
  std::string WaitForOpened(double seconds) {
    for (int i = 0; i < int(seconds * 20); ++i) {
      std::string text = site.Read("opened.txt");
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return site.Read("opened.txt");
  }
};

TEST_F(BrowserTest, BrowserOpensOnTheDefaultPageUnlessQuiet) {
  {
    // Written in capitals on purpose: the option counts in any letter case. The "-quieter" below
    // must not be taken for it, though it begins with the same letters.
    Server quiet(site, {"-QUIET"});
    ASSERT_TRUE(quiet.started());
    // That nothing happens cannot be polled for, so the test waits a fixed time and then looks.
    // The block then ends this server before the next one starts on the same site.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(site.Read("opened.txt"), "");
  }
  Server loud(site, {"-quieter"});
  ASSERT_TRUE(loud.started());
  EXPECT_EQ(WaitForOpened(5), "http://127.0.0.1:" + std::to_string(loud.port()) + "/splash.hts\n");
}

TEST_F(BrowserTest, SecondStartOpensTheBrowserOnTheRunningServer) {
  Server server(site);
  ASSERT_TRUE(server.started());
  std::string errors;
  // The port is taken here too, but by a server on the same site, so the second start hands over
  // to it and returns 0. A port held by the server of another site returned 1.
  EXPECT_EQ(RunServerToEnd(site, {"-headless", "-config", site.File("roraro.cfg")}, &errors), 0);
  // The page is start.hts and not the splash.hts of a first start, and the port is that of the
  // running server.
  EXPECT_EQ(WaitForOpened(5), "http://127.0.0.1:" + std::to_string(server.port()) + "/start.hts\n");
  EXPECT_EQ(Exchange(server.port(), "GET /style.css\r\n"), "body { color: red; }\n");
}

}  // namespace
