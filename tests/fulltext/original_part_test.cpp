// /original of a document inside a file: a compressed file's content, a
// mail's attachment and a mailbox message go out decoded, with their own
// type and file name; the document page shows them as any other.
#include "bridge_fixture.h"

namespace bridgetest {
namespace {

using OriginalPartTest = BridgeTest;

// "x.txt" in gzip's format, written by hand: one stored deflate block.
std::string StoredGzip(const std::string& text) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  out += '\x01';  // the last block, stored
  const auto n = static_cast<uint16_t>(text.size());
  out += static_cast<char>(n & 0xff);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(~n & 0xff);
  out += static_cast<char>((~n >> 8) & 0xff);
  out += text;
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : text) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xffffffffu;
  for (uint32_t v : {crc, static_cast<uint32_t>(text.size())}) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
  }
  return out;
}

std::string Header(const Response& r, const std::string& name) {
  for (const std::string& h : r.headers) {
    if (h.compare(0, name.size(), name) == 0) return h.substr(name.size());
  }
  return "(none)";
}

TEST_F(OriginalPartTest, DocumentsInsideFilesAreSentDecodedWithTheirOwnTypeAndName) {
  site.Write("part-docs/notes.txt.gz", StoredGzip("gzipped notes about walruses\n"));
  site.Write("part-docs/figures.eml",
             "From: Alice <alice@example.org>\nTo: bob@example.org\nSubject: Figures\n"
             "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"XX\"\n\n"
             "--XX\nContent-Type: text/plain\n\nsee the attachment\n"
             "--XX\nContent-Type: text/plain; name=\"lemurs.txt\"\n"
             "Content-Disposition: attachment; filename=\"lemurs.txt\"\n"
             "Content-Transfer-Encoding: base64\n\n"
             "YXR0YWNoZWQgbm90ZXMgYWJvdXQgbGVtdXJz\n--XX--\n");
  site.Write("part-docs/box.mbox",
             "From a Tue Mar  1 10:00:00 2022\nFrom: a@example.org\nSubject: One\n\nfirstbody\n\n"
             "From b Tue Mar  1 11:00:00 2022\nFrom: b@example.org\nSubject: Two\n\nsecondbody\n");
  ASSERT_TRUE(BuildCollection(site.File("parts"), {site.File("part-docs")}));
  Configure({{"HTML", "Box", RORARO_SOURCE_DIR "/site/html"},
             {"HTML", "TemplateBox", RORARO_SOURCE_DIR "/site/templates"},
             {"Server", "Language", "en"},
             {"Fulltext", "Path1", "./parts"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  const struct {
    std::string key;
    const char* body;
    const char* type;
    const char* name;
  } cases[] = {
      {site.File("part-docs/notes.txt.gz"), "gzipped notes about walruses\n",
       "text/plain; charset=utf-8", "notes.txt"},
      {site.File("part-docs/figures.eml") + "%23lemurs.txt", "attached notes about lemurs",
       "text/plain; charset=utf-8", "lemurs.txt"},
      {site.File("part-docs/box.mbox") + "%232",
       "From: b@example.org\nSubject: Two\n\nsecondbody\n", "message/rfc822", "message-2.eml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Response r = Split(Exchange(server.port(), "GET /original?key=" + c.key + " HTTP/1.0\r\n\r\n"));
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0], "HTTP/1.0 200 OK");
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(Header(r, "Content-type: "), c.type);
    EXPECT_EQ(Header(r, "Content-Disposition: "),
              std::string("inline; filename=\"") + c.name + "\"; filename*=UTF-8''" + c.name);
    EXPECT_EQ(Header(r, "Content-Security-Policy: "), "sandbox");
  }
  // A part the file does not hold is no document.
  Response r =
      Split(Exchange(server.port(), "GET /original?key=" + site.File("part-docs/box.mbox") +
                                        "%237 HTTP/1.0\r\n\r\n"));
  ASSERT_FALSE(r.headers.empty());
  EXPECT_EQ(r.headers[0], "HTTP/1.0 404 Not Found");
  // The document page of an attachment shows its text with the hit marked.
  const std::string page = Page(server, "/doc.hts?VdkVgwKey=" + site.File("part-docs/figures.eml") +
                                            "%23lemurs.txt&Query=lemurs");
  EXPECT_NE(page.find("lemurs</mark>"), std::string::npos) << page;
  // Results name a mail's sender and the mail an attachment is in; the type
  // facet names mail, and a type filter keeps to it.
  const std::string results = Page(server, "/search.hts?Query=lemurs+OR+attachment");
  EXPECT_NE(results.find("<span class=\"from\">from Alice &lt;alice@example.org&gt;</span>"),
            std::string::npos)
      << results;
  EXPECT_NE(results.find("<span class=\"in\">in Figures</span>"), std::string::npos) << results;
  EXPECT_NE(results.find(">Mail</a>"), std::string::npos) << results;
  const std::string mail =
      Page(server, "/search.hts?Query=lemurs+OR+attachment&TypeFilter=mimetype%3Amessage%2Frfc822");
  EXPECT_NE(mail.find("<span class=\"from\">"), std::string::npos) << mail;
  EXPECT_EQ(mail.find("<span class=\"in\">"), std::string::npos) << mail;
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace bridgetest
