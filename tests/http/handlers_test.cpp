// The request flow without a socket: the route of raw requests, and the
// handlers answering through a responder that records what it was asked,
// for an owner whose pages run from a temporary template folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "handlers.h"
#include "interp.h"
#include "page_run.h"
#include "server.h"
#include "temp_dir.h"

namespace {

// Hands the reader all the bytes in one piece. Finish is called only while the reader still wants
// more, as for input that stops before the blank line, such as "GET /style.css?v=2\r\n" or an
// empty string. The request is made whatever state the reader ended in, so refused input reaches
// the router too.
Request Read(const std::string& bytes) {
  RequestReader reader;
  if (reader.Add(bytes.data(), bytes.size()) == RequestReader::kMore) reader.Finish();
  return MakeRequest(reader);
}

// Folder, language, port and debug switch are fixed, so each outcome depends on the bytes alone. A
// file route keeps the query in its path: "/style.css?v=2" becomes "/box/en/style.css?v=2". Two
// Host lines give 400 even when they agree, while one foreign Host or Origin gives 403.
TEST(RouteTest, EachRequestTakesItsRoute) {
  const RouteSettings settings{"/box", "en", 8080, false};
  // The run of letters alone is kRequestLimit long, so with "GET /" before it the first line is
  // already over the limit.
  const std::string big = "GET /" + std::string(kRequestLimit, 'a') + " HTTP/1.0\r\n\r\n";
  struct Case {
    std::string bytes;
    Route::Kind kind;
    int status;          // kStatusPage
    std::string detail;  // the argument, or the file path
    // False for input refused as a whole: a blank before a header's colon, too many bytes, or
    // none. "GET\r\n" and "HTTP/2.0" also end in 400 but count as parsed.
    bool parsed;
  } cases[] = {
      {"GET /index.htm HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n\r\n", Route::kFile, 0,
       "/box/en/index.htm", true},
      {"GET /style.css?v=2\r\n", Route::kFile, 0, "/box/en/style.css?v=2", true},
      {"GET / HTTP/1.0\r\n\r\n", Route::kTemplatePage, 0, "", true},
      {"GET /search?q=x HTTP/1.0\r\n\r\n", Route::kTemplatePage, 0, "", true},
      {"GET /original?key=/a HTTP/1.0\r\n\r\n", Route::kOriginal, 0, "", true},
      {"GET /../secret.txt HTTP/1.0\r\n\r\n", Route::kStatusPage, 404, "/../secret.txt", true},
      {"POST /form.hts HTTP/1.0\r\n\r\n", Route::kStatusPage, 405, "POST", true},
      {"GET\r\n", Route::kStatusPage, 400, "", true},
      {"GET / HTTP/2.0\r\n\r\n", Route::kStatusPage, 400, "", true},
      {"GET /?q=1\r\nOrigin: http://evil.example\r\n\r\n", Route::kStatusPage, 403, "", true},
      {"GET / HTTP/1.0\r\nHost: evil.example\r\n\r\n", Route::kStatusPage, 403, "", true},
      {"GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", Route::kStatusPage, 400, "",
       true},
      {"GET / HTTP/1.0\r\nX-Bad : 1\r\n\r\n", Route::kStatusPage, 400, "", false},
      {big, Route::kStatusPage, 400, "", false},
      {"", Route::kStatusPage, 400, "", false},
  };
  for (const Case& c : cases) {
    // Cut to 60 bytes because the oversized case would otherwise fill the failure output.
    SCOPED_TRACE(c.bytes.substr(0, 60));
    const Route route = RouteRequest(Read(c.bytes), settings);
    EXPECT_EQ(route.kind, c.kind);
    EXPECT_EQ(route.parsed, c.parsed);
    // Status and argument are compared for status pages only; in the other rows the 0 is a filler.
    if (c.kind == Route::kStatusPage) {
      EXPECT_EQ(route.status, c.status);
      EXPECT_EQ(route.argument, c.detail);
    }
    if (c.kind == Route::kFile) {
      EXPECT_EQ(route.filePath, c.detail);
    }
    EXPECT_TRUE(route.debug.empty());  // not asked for
  }
}

TEST(RouteTest, DebugLinesComeInTheOrderOfTheChecks) {
  const RouteSettings settings{"/box", "en", 8080, true};
  EXPECT_EQ(RouteRequest(Read("GET /a.htm HTTP/1.0\r\n\r\n"), settings).debug,
            (std::vector<std::string>{"Data request: /a.htm\n", "   1>GET /a.htm HTTP/1.0\n",
                                      "   2>\n"}));
  // The whole list is compared, so this also checks that an unknown method ends the output before
  // the numbered request lines that the GET above gets.
  EXPECT_EQ(RouteRequest(Read("PUT /x\r\n"), settings).debug,
            (std::vector<std::string>{"Data request: /x\n", "Unknown method requested: PUT\n"}));
}

// What the handlers asked the connection for, one line per answer.
class RecordingResponder : public Responder {
 public:
  std::vector<std::string> answers;
  void StatusPage(int code, const std::string& argument) override {
    answers.push_back("status " + std::to_string(code) + " " + argument);
  }
  // Nothing is opened here, so the answer shows which path was chosen and not whether a file is
  // there.
  bool File(const std::string& path, const std::string& uri, int status, bool sandboxed) override {
    answers.push_back("file " + path + " " + uri + " " + std::to_string(status) +
                      (sandboxed ? " sandboxed" : ""));
    return true;
  }
  void StatusText(int code, const std::string& page) override {
    answers.push_back("text " + std::to_string(code) + " " + page);
  }
  // The descriptor comes with the call, so the recorder must close it, or each original served
  // would leave one open.
  bool OpenFile(int f, const struct stat&, const std::string& path, int status,
                bool sandboxed) override {
    ::close(f);
    answers.push_back("open " + path + " " + std::to_string(status) +
                      (sandboxed ? " sandboxed" : ""));
    return true;
  }
  // The type is recorded only when it is not "text/html", so the usual answer reads "page 200
  // text" and an unexpected type makes the comparison fail.
  bool Page(const std::string& page, int status, const std::string& type) override {
    answers.push_back("page " + std::to_string(status) + " " +
                      (type == "text/html" ? std::string() : type + " ") + page);
    return true;
  }
  bool Part(const std::string& bytes, const std::string& type, const std::string& name) override {
    answers.push_back("part " + name + " " + type + " " + bytes);
    return true;
  }
};

struct FakeOwner;

// The host functions of the fake owner's records: the page runner's output,
// and messages kept by the owner that the record's context names.
void KeepMessage(GlobalData* g, const char* text);
int32_t AnyCommand(GlobalData* g, ZelString* line, uint32_t offset);
// The functions are declared above and defined below FakeOwner: its constructor needs this table,
// and their bodies need the complete struct.
const HostFunctions kFakeHost = {
    PageRun::LineOutput, KeepMessage, AnyCommand, nullptr, nullptr, nullptr, nullptr};

// An owner with fixed settings whose files lie in a temporary folder. Since dir is declared before
// proto, the folder is made first and removed only after the record is freed.
struct FakeOwner : ServerOwner {
  TempDir dir{"handlers-test"};
  GlobalDataPtr proto{GlobalDataInit(nullptr)};
  std::vector<std::string> messages;  // through the records' context
  std::vector<std::string> documents;
  FakeOwner() {
    proto->hostFunctions = &kFakeHost;
    // The path is a temporary string, so the record gets a heap copy. The language folder is not
    // part of it: the tests put their templates in templates/en.
    proto->templDir = strdup((dir.path() + "/templates/").c_str());
    proto->messages = 1;
  }
  std::string HtmlBox() const override { return dir.path() + "/html"; }
  std::string Language() const override { return "en"; }
  std::string DefaultPage() const override { return "start.hts"; }
  std::string BogusPage() const override { return "bogus.htm"; }
  int ListenPort() const override { return 8080; }
  int MaxClients() const override { return 10; }
  int Timeout() const override { return 60; }
  int RequestTimeout() const override { return 20; }
  int GraceTime() const override { return 2; }
  int64_t MaxPageSize() const override { return 0; }
  std::string PageCharset() const override { return "utf-8"; }
  bool LoggingEnabled() const override { return false; }
  void ScreenSize(int* x, int* y) const override { *x = 1280, *y = 800; }
  GlobalData* PageProto() const override { return proto.get(); }
  // KeepMessage and AnyCommand cast the context back to FakeOwner*, so it must be exactly this
  // pointer, passed as void*.
  void* PageContext() override { return this; }
  // The prefix tells these from page messages, which land in the same list.
  void StatusMessage(const std::string& text) override { messages.push_back("status: " + text); }
  void DebugMessage(const std::string&) override {}
  bool DebugEnabled() const override { return false; }
  void WriteAccessRecord(const AccessRecord&) override {}
  void RequestArrived() override {}
  void ClientsChanged(bool) override {}
  // The key must equal a listed path exactly; anything else gives -1 even if the file exists. The
  // caller owns the descriptor returned.
  int OpenOriginalDocument(const std::string& key, bool* changed) override {
    *changed = false;
    for (const std::string& d : documents)
      if (d == key) return open(key.c_str(), O_RDONLY | O_CLOEXEC);
    return -1;
  }
};

void KeepMessage(GlobalData* g, const char* text) {
  static_cast<FakeOwner*>(g->hostContext)->messages.push_back(text);
}

int32_t AnyCommand(GlobalData* g, ZelString* line, uint32_t) {
  static_cast<FakeOwner*>(g->hostContext)
      ->messages.push_back(std::string("command: ") + line->text);
  return 1;
}

TEST(HandlersTest, TemplatePagesResolveTheirNameAndCarryThePageSymbolsAndTheContext) {
  FakeOwner owner;
  owner.dir.Write("templates/en/start.hts", "start $template $Port $ScreenX");
  // "/search" and "/search.hts" both lead to this template. The #hostword line goes to the host's
  // command function and leaves no text in the page.
  owner.dir.Write("templates/en/search.hts", "search $q $URLBase $Version $BuildNumber\n#hostword");
  owner.dir.Write("html/en/bogus.htm", "gone");
  // A name without a template gets the bogus page with status 404, but "/a$b.hts" gets the plain
  // status page instead.
  struct Case {
    const char* request;
    std::string answer;
  } cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", "page 200 start start.hts 8080 1280\n"},
      {"GET /search?q=x HTTP/1.0\r\n\r\n", "page 200 search x /search?q=x 1.00 [93]\n"},
      {"GET /search.hts?q=y\r\n", "page 200 search y /search.hts?q=y 1.00 [93]\n"},
      {"GET /missing HTTP/1.0\r\n\r\n",
       "file " + owner.dir.path() + "/html/en/bogus.htm /missing 404"},
      {"GET /a$b.hts HTTP/1.0\r\n\r\n", "status 404 /a$b.hts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // A fresh responder for each case, so exactly one answer is allowed per request. The owner is
    // shared, and its messages add up over the loop.
    RecordingResponder respond;
    ServeTemplatePage(respond, owner, Read(c.request));
    EXPECT_EQ(respond.answers, std::vector<std::string>{c.answer});
  }
  // The host's command reached the owner through the record's context.
  EXPECT_EQ(owner.messages, (std::vector<std::string>{"command: #hostword", "command: #hostword"}));
}

TEST(HandlersTest, OriginalsAreOnlyDocumentsOfOpenCollectionsAndAreSandboxed) {
  FakeOwner owner;
  owner.dir.Write("doc.txt", "text");
  const std::string doc2 = owner.dir.File("doc.txt");
  owner.documents.push_back(doc2);
  // This file exists with the same text but is not listed, so its 404 comes from the list and not
  // from a missing file.
  owner.dir.Write("other.txt", "text");
  const std::string other = owner.dir.File("other.txt");
  RecordingResponder respond;
  ServeOriginal(respond, owner, Read("GET /original?key=" + doc2 + " HTTP/1.0\r\n\r\n"));
  ServeOriginal(respond, owner, Read("GET /original?key=" + other + " HTTP/1.0\r\n\r\n"));
  ServeOriginal(respond, owner, Read("GET /original?x=1 HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(respond.answers, (std::vector<std::string>{"open " + doc2 + " 200 sandboxed",
                                                       "status 404 /original?key=" + other,
                                                       "status 404 /original?x=1"}));
}

}  // namespace
