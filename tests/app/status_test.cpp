/*
 * Tests the document's status lines, the texts for socket errors and the access log. Status text
 * is gathered into lines at line feeds, numbered with growing serials and kept up to a limit, so a
 * reader can ask for what came after the last serial it saw. The access log is opened or closed by
 * OpenAccessLog according to the settings, and WriteAccessRecord then appends one line per
 * request. The log tests use real files, a device that is always full and a file size limit to
 * reach the failure paths.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "socket_error.h"
#include "temp_dir.h"
#include "web_app.h"
#include "web_doc.h"

namespace {

class StatusTest : public ::testing::Test {
 protected:
  StatusTest() : doc(&app) { app.headless = false; }
  // app must stay declared before doc, which is given its address: members are built in this order
  // and destroyed in reverse.
  CWebApp app;
  CWebDoc doc;
};

// Only a line feed ends a line: the carriage return stays in "three\r", the lone "\n" gives an
// empty line, and "partial" is not listed until its own line feed arrives.
TEST_F(StatusTest, TextIsJoinedIntoLinesAtLineFeeds) {
  doc.StatusMessage("one");
  doc.StatusMessage(" two\nthree\r\n\n");
  doc.StatusMessage("partial");
  EXPECT_EQ(doc.StatusLines(), (std::vector<std::string>{"one two", "three\r", ""}));
  doc.StatusMessage("\n");
  EXPECT_EQ(doc.StatusLines().back(), "partial");
}

TEST_F(StatusTest, DebugTextShowsOnlyWithBothSwitches) {
  struct Case {
    int enable, debug;
    size_t statusLines, debugLines;
  } cases[] = {{1, 0, 1, 0}, {1, 1, 1, 1}, {0, 1, 0, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enable << c.debug);
    doc.ClearStatusLines();
    app.statusEnable = c.enable;
    app.statusDebug = c.debug;
    doc.DebugMessage("Connection accepted!!!\n");
    doc.DebugPrintf("Idle timeout on client: %s\n", "127.0.0.1");
    // Counting with the switch on shows that the text was dropped when written, not merely hidden
    // on reading. Each half sends two lines: for {1, 0} the debug half counts 0 and the status
    // half 2.
    app.statusEnable = 1;
    EXPECT_EQ(doc.StatusLines().size(), 2 * c.debugLines);
    app.statusEnable = c.enable;
    doc.ClearStatusLines();
    doc.StatusMessage("Connection rejected - MaxConnects\n");
    doc.StatusPrintf("%s\n", "x");
    app.statusEnable = 1;
    EXPECT_EQ(doc.StatusLines().size(), 2 * c.statusLines);
  }
}

TEST_F(StatusTest, OnlyTheLastThousandLinesAreKept) {
  for (int i = 1; i <= 1001; ++i) doc.StatusPrintf("line %d\n", i);
  std::vector<std::string> lines = doc.StatusLines();
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "line 2");
  EXPECT_EQ(lines.back(), "line 1001");
}

// Serials go on across a clear: a, b and c are 1 to 3, and d is 4 although the list was emptied
// before it. A reader holding serial 3 therefore misses nothing and sees nothing twice.
TEST_F(StatusTest, LinesAfterASerialAreTheNewOnesEvenAcrossAClear) {
  uint64_t newest = 0;
  EXPECT_TRUE(doc.StatusLinesAfter(0, &newest).empty());
  EXPECT_EQ(newest, 0u);
  doc.StatusMessage("a\nb\n");
  EXPECT_EQ(doc.StatusLinesAfter(0, &newest), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(newest, 2u);
  doc.StatusMessage("c\n");
  EXPECT_EQ(doc.StatusLinesAfter(2, &newest), (std::vector<std::string>{"c"}));
  doc.ClearStatusLines();
  doc.StatusMessage("d\n");
  EXPECT_EQ(doc.StatusLinesAfter(3, &newest), (std::vector<std::string>{"d"}));
  EXPECT_EQ(newest, 4u);
  // A reader far behind gets what is still kept.
  for (int i = 0; i < 1500; ++i) doc.StatusMessage("x\n");
  // The 1500 lines have serials 5 to 1504, of which the last 1000, from 505 on, remain.
  EXPECT_EQ(doc.StatusLinesAfter(4, &newest).size(), 1000u);
}

TEST_F(StatusTest, FormattedTextIsCutAt1024Characters) {
  doc.StatusPrintf("%s\n", std::string(3000, 'a').c_str());
  // The cut also removed the line feed after the 3000 characters, so the text is still an
  // unfinished line until this one ends it.
  doc.StatusMessage("\n");
  std::vector<std::string> lines = doc.StatusLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(1024, 'a'));
}

TEST(SocketErrorTextTest, SocketCodesReadAsTheSystemsTextsAndOthersAsNumbers) {
  struct Case {
    long code;
    const char* text;
  } cases[] = {
      {10048, "Address already in use"},
      {10004, "Interrupted system call"},
      {10022, "Invalid argument"},
      {10013, "Permission denied"},
      {10067, "Error 10067"},
      {10001, "Error 10001"},
      {9999, "Error 9999"},
  };
  // A code without a system text reads as "Error" and its number, while the small code 2 below is
  // taken as a plain errno value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(SocketErrorText(c.code), c.text);
  }
  EXPECT_STREQ(SocketErrorText(2), "No such file or directory");
}

TEST(SocketErrorTextTest, PlatformErrorsMapToSocketCodes) {
  EXPECT_EQ(SocketErrorCode(EADDRINUSE), 10048);
  EXPECT_EQ(SocketErrorCode(ECONNRESET), 10054);
  EXPECT_EQ(SocketErrorCode(EACCES), 10013);
  // An error without a socket code passes through unchanged, and SocketErrorText can still turn it
  // into the system's text.
  EXPECT_EQ(SocketErrorCode(ENOENT), ENOENT);
}

TEST(AccessLineTest, HasTheFixedLayout) {
  // The zone is fixed so that the expected time does not depend on the machine.
  setenv("TZ", "UTC", 1);
  tzset();
  AccessRecord r;
  r.host = "Local loopback";
  r.acceptTime = 1766369694;  // 2025-12-22 02:14:54 UTC
  r.requestLine = "GET /a.css HTTP/1.0";
  // 3 * 2^31 is 6442450944, which a 32-bit count would cut. The status is not set for the first
  // line, so its 200 is the record's default.
  r.bytes = int64_t(3) << 31;  // larger than 32 bits hold
  EXPECT_EQ(FormatAccessLine(r),
            "Local loopback - - [22/Dec/2025 02:14:54] \"GET /a.css HTTP/1.0\" 200 6442450944\n");
  r.status = 404;
  r.bytes = 0;
  r.requestLine = "";
  EXPECT_EQ(FormatAccessLine(r), "Local loopback - - [22/Dec/2025 02:14:54] \"\" 404 0\n");
}

TEST_F(StatusTest, AccessLogAppendsAndReopens) {
  TempDir dir;
  dir.Write("access.log", "old line\n");
  app.loggingLogFile = dir.File("access.log");
  AccessRecord r;
  r.host = "h";
  // A line feed inside the request must be written as \x0A, or a client could add a log line of
  // its own.
  r.requestLine = "GET /\nforged 200";
  doc.OpenAccessLog();
  ASSERT_TRUE(doc.accessLogOpen());
  doc.WriteAccessRecord(r);
  app.loggingEnable = 0;
  doc.OpenAccessLog();  // closes it
  EXPECT_FALSE(doc.accessLogOpen());
  doc.WriteAccessRecord(r);
  app.loggingEnable = 1;
  doc.OpenAccessLog();
  doc.WriteAccessRecord(r);
  doc.OpenAccessLog();
  std::string text = dir.Read("access.log");
  EXPECT_EQ(text.rfind("old line\n", 0), 0u);
  // Three lines: the old one and the first and third records. The second was written while the log
  // was closed and is dropped.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(text.find("\"GET /\\x0Aforged 200\""), std::string::npos);
}

TEST_F(StatusTest, AccessLogLinesAreOnDiskAtOnceAndATornLineIsEnded) {
  TempDir dir;
  dir.Write("access.log", "torn li");  // a line cut by an earlier end
  app.loggingLogFile = dir.File("access.log");
  doc.OpenAccessLog();
  AccessRecord r;
  r.host = "h";
  r.requestLine = "GET /a";
  doc.WriteAccessRecord(r);
  // Read while the log is open: nothing waits in a buffer.
  const std::string text = dir.Read("access.log");
  // The missing line feed is added before the first record, so the new line does not run on from
  // the torn one.
  EXPECT_EQ(text.rfind("torn li\nh - - [", 0), 0u) << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(StatusTest, FailedAccessLogWriteIsReportedOnce) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // This device opens normally but fails each write for lack of space, so the error shows up in
  // WriteAccessRecord and not in OpenAccessLog.
  app.loggingLogFile = "/dev/full";
  doc.OpenAccessLog();
  ASSERT_TRUE(doc.accessLogOpen());
  doc.WriteAccessRecord(AccessRecord());
  doc.WriteAccessRecord(AccessRecord());
  int reports = 0;
  for (const std::string& line : doc.StatusLines())
    if (line.find("Access log /dev/full cannot be written") != std::string::npos) ++reports;
  EXPECT_EQ(reports, 1);
}

// A disk that fills up in the middle of a line: the part written is taken
// back, so that the file holds whole lines only once there is room again.
TEST_F(StatusTest, LineCutShortByAFullDiskIsTakenBack) {
  TempDir dir;
  app.loggingLogFile = dir.File("roraro.log");
  doc.OpenAccessLog();
  AccessRecord record;
  record.host = "Local loopback";
  record.requestLine = "GET /first HTTP/1.0";
  doc.WriteAccessRecord(record);
  const std::string first = dir.Read("roraro.log");
  ASSERT_FALSE(first.empty());
  // A file size limit stands in for the full disk: the write takes what
  // fits and stops.
  struct sigaction ignore {
  }, old{};
  // By default this signal ends the process when a write passes the size limit; ignored, the write
  // fails with an error instead.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tight = saved;
  // Ten bytes of the second line fit. Only the soft limit is lowered, so it can be raised again
  // without special rights.
  tight.rlim_cur = rlim_t(first.size() + 10);
  setrlimit(RLIMIT_FSIZE, &tight);
  record.requestLine = "GET /second-cut-short HTTP/1.0";
  doc.WriteAccessRecord(record);
  // The limit holds for every file of the process, so it is lifted before the checks, which may
  // write output of their own.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(dir.Read("roraro.log"), first);
  record.requestLine = "GET /third HTTP/1.0";
  doc.WriteAccessRecord(record);
  const std::string after = dir.Read("roraro.log");
  EXPECT_EQ(after.substr(0, first.size()), first);
  EXPECT_EQ(after.substr(first.size()).rfind("Local loopback - - [", 0), 0u) << after;
  int reports = 0;
  for (const std::string& line : doc.StatusLines())
    if (line.find("the line did not fit and was taken back") != std::string::npos) ++reports;
  EXPECT_EQ(reports, 1);
}

TEST_F(StatusTest, UnwritableAccessLogStaysClosed) {
  // The missing parent folder makes the open fail even for root, whom file permissions would not
  // stop.
  app.loggingLogFile = "/nonexistent-folder/x/roraro.log";
  doc.OpenAccessLog();
  EXPECT_FALSE(doc.accessLogOpen());
  doc.WriteAccessRecord(AccessRecord());  // nothing happens
}

}  // namespace
