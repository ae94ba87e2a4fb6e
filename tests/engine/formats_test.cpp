// The formats read through libraries: office documents, e-books, mail,
// archives, RTF and CJK text, each written here by a few lines (archives
// through libarchive), their words, titles and dates found; the documents
// that break a reader listed with a reason while the rest is indexed; and
// the decoded bytes of documents inside files.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "corpus.h"
#include "engine_fixture.h"

using namespace enginetest;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// The write callback given to archive_write_open in Archive; out is that call's client data, the
// string that collects the archive. Returning n tells libarchive the whole block was taken; a
// negative result would be an error.
la_ssize_t Append(archive*, void* out, const void* data, size_t n) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), n);
  return static_cast<la_ssize_t>(n);
}

// A zip (or a gzip-compressed tar) of the members; with a passphrase, its
// members are encrypted.
std::string Archive(const Members& members, bool tar = false, const char* passphrase = nullptr) {
  // The address of this string is handed to libarchive as client data, so it has to live until the
  // handle is closed and freed below.
  std::string out;
  archive* a = archive_write_new();
  // The gzip filter wraps the tar stream as a whole. A zip compresses each member by itself, so
  // that branch adds no filter.
  if (tar) {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  } else {
    archive_write_set_format_zip(a);
  }
  // The prefix "zip:" addresses the zip format, so a passphrase goes together with tar == false
  // only. Both calls come after the format is chosen and before the archive is opened.
  if (passphrase != nullptr) {
    EXPECT_EQ(archive_write_set_options(a, "zip:encryption=zipcrypt"), ARCHIVE_OK);
    EXPECT_EQ(archive_write_set_passphrase(a, passphrase), ARCHIVE_OK);
  }
  archive_write_set_bytes_in_last_block(a, 1);  // no padding: a cut is a cut
  archive_write_open(a, &out, nullptr, Append, nullptr);
  for (const auto& [name, bytes] : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    // The size has to be set before the header is written: a tar header carries it, and data
    // beyond the declared size is not stored.
    archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // A fixed time instead of the current one lets the marmots case expect Day(1577880000) as the
    // date of a zip member.
    archive_entry_set_mtime(e, 1577880000, 0);  // 2020-01-01 12:00 UTC
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  // Closing writes what is still buffered and the end of the archive (for a zip its central
  // directory), so out is complete only after this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Puts words in three places: body in a paragraph, "footnoted" in a note nested in that paragraph,
// "tabled" in a table cell after it. Both arguments go into the XML unescaped, so they must not
// contain markup characters such as & or <. Of the two dates in meta.xml the tests expect dc:date,
// 2020-02-03, and not the creation date of 2019.
std::string Odt(const std::string& body, const std::string& title) {
  const std::string ns =
      " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
      " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
      " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
      " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\"";
  // Members is a vector, so the archive keeps this order, with mimetype first as OpenDocument
  // packages have it.
  return Archive({
      {"mimetype", "application/vnd.oasis.opendocument.text"},
      {"content.xml", "<office:document-content" + ns + "><office:body><office:text><text:p>" +
                          body +
                          "<text:note><text:note-citation>1</text:note-citation><text:note-body>"
                          "<text:p>footnoted</text:p></text:note-body></text:note></text:p>"
                          "<table:table><table:table-row><table:table-cell><text:p>tabled"
                          "</text:p></table:table-cell></table:table-row></table:table>"
                          "</office:text></office:body></office:document-content>"},
      {"meta.xml", "<office:document-meta" + ns + "><office:meta><dc:title>" + title +
                       "</dc:title><meta:creation-date>2019-03-04T12:00:00</meta:creation-date>"
                       "<dc:date>2020-02-03T12:00:00Z</dc:date></office:meta>"
                       "</office:document-meta>"},
  });
}

// A multipart/mixed mail (boundary XX) holding a multipart/alternative (boundary YY) and a base64
// attachment. "mailbody" stands in both alternatives but "htmlonly" in the HTML one alone, so
// searching for the two words shows which alternative was indexed. The attachment becomes a
// document of its own, with the key figures.eml#notes.txt.
const char kMail[] =
    "From: Alice Example <alice@example.org>\n"
    "To: Bob <bob@example.org>\n"
    "Subject: Quarterly figures\n"
    "Date: Tue, 1 Mar 2022 12:00:00 +0000\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\n\n"
    "--XX\n"
    "Content-Type: multipart/alternative; boundary=\"YY\"\n\n"
    "--YY\nContent-Type: text/plain\n\nplainly written mailbody\n"
    "--YY\nContent-Type: text/html\n\n<p>htmlonly mailbody</p>\n"
    "--YY--\n"
    "--XX\n"
    "Content-Type: text/plain; name=\"notes.txt\"\n"
    "Content-Disposition: attachment; filename=\"notes.txt\"\n"
    "Content-Transfer-Encoding: base64\n\n"
    "YXR0YWNoZWQgbm90ZXMgYWJvdXQgbGVtdXJz\n"  // "attached notes about lemurs"
    "--XX--\n";

// Writes one document or container per format. The words the cases search for each belong to a
// single document, which is what lets them ask for exactly one result; a new sample must not reuse
// them.
void WriteFormats(const TempDir& dir) {
  dir.Write("docs/letter.odt", Odt("odfbody text", "The Letter"));
  // One word in a paragraph and one in a table cell. The title and the date come from
  // docProps/core.xml, a member apart from the text.
  dir.Write("docs/report.docx",
            Archive({{"[Content_Types].xml", "<Types/>"},
                     {"word/document.xml",
                      "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>docxbody</w:t></w:r></w:p>"
                      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>docxcell</w:t></w:r></w:p></w:tc></w:tr>"
                      "</w:tbl></w:body></w:document>"},
                     {"docProps/core.xml",
                      "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"http://purl.org/dc/elements/"
                      "1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\"><dc:title>The Report"
                      "</dc:title><dcterms:modified>2021-06-07T12:00:00Z</dcterms:modified>"
                      "</cp:coreProperties>"}}));
  // The text is reached from container.xml through book.opf and its manifest to the chapter files.
  // The spine names b before a, and the href of b is percent-encoded: two%20parts.xhtml stands for
  // the member "two parts.xhtml".
  dir.Write("docs/book.epub",
            Archive({{"mimetype", "application/epub+zip"},
                     {"META-INF/container.xml",
                      "<container><rootfiles><rootfile full-path=\"OEBPS/book.opf\"/></rootfiles>"
                      "</container>"},
                     {"OEBPS/book.opf",
                      "<package xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><metadata>"
                      "<dc:title>The Book</dc:title><dc:date>2018-05-06</dc:date></metadata>"
                      "<manifest><item id=\"a\" href=\"one.xhtml\"/><item id=\"b\" "
                      "href=\"two%20parts.xhtml\"/></manifest><spine><itemref idref=\"b\"/>"
                      "<itemref idref=\"a\"/></spine></package>"},
                     {"OEBPS/one.xhtml", "<html><body><p>chapterone</p></body></html>"},
                     {"OEBPS/two parts.xhtml", "<html><body><p>chaptertwo</p></body></html>"}}));
  // Two readable members with a picture between them, which must not show up as a failure. The
  // picture's bytes need the explicit length of 16, since a string built from the literal alone
  // would end at its first NUL.
  dir.Write(
      "docs/bundle.zip",
      Archive({{"docs/member.txt", "a zipped member about marmots\n"},
               {"picture.bin", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
               {"inner.zip", Archive({{"deep.txt", "a member of a member about voles\n"}})}}));
  dir.Write("docs/sources.tar.gz",
            Archive({{"src/readme.txt", "tarred text about lynxes\n"}}, true));
  dir.Write("docs/figures.eml", kMail);
  // Two messages, each begun by a "From " line; their keys are box.mbox#1 and box.mbox#2. The
  // envelope line and the Date header name the same day.
  dir.Write("docs/box.mbox",
            "From alice Tue Mar  1 10:00:00 2022\nFrom: a@example.org\nSubject: First in box\n"
            "Date: Tue, 1 Mar 2022 12:00:00 +0000\n\nfirstbody\n\n"
            "From bob Wed Mar  2 10:00:00 2022\nFrom: b@example.org\nSubject: Second in box\n"
            "Date: Wed, 2 Mar 2022 12:00:00 +0000\n\nsecondbody\n");
  dir.Write("docs/memo.rtf",
            "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red0\\green0\\blue0;}"
            "{\\info{\\title The Memo}{\\creatim\\yr2017\\mo2\\dy3\\hr12}}\\f0 rtfbody caf\\'e9 "
            "\\u268?apek\\par next line}");
  dir.Write("docs/japanese.txt", "日本語のテキストです。\n");
  // A compressed single file is one document: its key is the path itself, without a "#" part.
  dir.Write("docs/notes.txt.gz", Gzip("gzipped notes about walruses\n"));
}

// The date field of a document (yyyy-mm-dd) in local time.
std::string Day(long seconds) {
  // The callers pass times at noon UTC, such as 1580731200 for 2020-02-03 12:00. The expected day
  // is worked out in the zone the test runs in, so it need not be the UTC day in the zones
  // furthest from it.
  time_t t = seconds;
  struct tm tm {};
  localtime_r(&t, &tm);
  char ymd[16];
  strftime(ymd, sizeof ymd, "%Y-%m-%d", &tm);
  return ymd;
}

}  // namespace

// Builds one collection from the samples, then asks it for a word of each document and compares
// the key, title and date of the only result. The searches after the loop cover what must not be
// indexed, the marking of hits and the fields of contained documents.
TEST(FormatsTest, EachFormatsWordsTitleAndDateAreFound) {
  TempDir dir;
  WriteFormats(dir);
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/c", {dir.path() + "/docs"}), 0);
  // The streamed text is evaluated only when the expectation fails, so begin() is not dereferenced
  // on an empty map.
  EXPECT_TRUE(engine.lastFailures.empty()) << engine.lastFailures.begin()->second;
  engine.Open(dir.path() + "/c");
  const std::string d = dir.path() + "/docs/";
  // Dates taken from a point in time go through Day; those the e-book and the RTF file give as a
  // plain calendar day are written out, as no zone applies to them.
  const struct {
    const char* query;
    std::string key;
    const char* title;
    std::string date;  // "" for any
  } cases[] = {
      {"odfbody", d + "letter.odt", "The Letter", Day(1580731200)},
      {"footnoted", d + "letter.odt", "The Letter", ""},
      {"tabled", d + "letter.odt", "The Letter", ""},
      {"docxcell", d + "report.docx", "The Report", Day(1623067200)},
      {"chapterone", d + "book.epub", "The Book", "2018-05-06"},
      {"marmots", d + "bundle.zip#docs/member.txt", "a zipped member about marmots",
       Day(1577880000)},
      {"voles", d + "bundle.zip#inner.zip#deep.txt", "a member of a member about voles", ""},
      {"lynxes", d + "sources.tar.gz#src/readme.txt", "tarred text about lynxes", ""},
      {"mailbody", d + "figures.eml", "Quarterly figures", Day(1646136000)},
      {"from:alice", d + "figures.eml", "Quarterly figures", ""},
      {"to:bob", d + "figures.eml", "Quarterly figures", ""},
      {"lemurs", d + "figures.eml#notes.txt", "attached notes about lemurs", ""},
      {"firstbody", d + "box.mbox#1", "First in box", Day(1646136000)},
      {"secondbody", d + "box.mbox#2", "Second in box", Day(1646222400)},
      {"rtfbody", d + "memo.rtf", "The Memo", "2017-02-03"},
      {"čapek", d + "memo.rtf", "The Memo", ""},
      {"日本語", d + "japanese.txt", "", ""},
      {"walruses", d + "notes.txt.gz", "gzipped notes about walruses", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.query);
    VdkSearch s = engine.Search(k.query);
    ASSERT_NE(s, nullptr);
    // This has to stop the test on a mismatch, because the next line takes the first row without
    // checking that there is one.
    ASSERT_EQ(engine.Info(s).retrieved, 1);
    auto row = engine.Fields(s, 0, 1, {"vdkvgwkey", "title", "date"})[0];
    EXPECT_EQ(row[0], k.key);
    // An empty title means it is not checked, as for japanese.txt.
    if (*k.title) {
      EXPECT_EQ(row[1], k.title);
    }
    if (!k.date.empty()) {
      EXPECT_EQ(row[2], k.date);
    }
  }
  // Text/plain is preferred to the HTML of the same mail; control words and
  // the mail's headers are no words of the documents.
  for (const char* absent : {"htmlonly", "fonttbl", "colortbl", "ansicpg", "boundary"}) {
    // "boundary" stands in the mail's Content-Type headers, the other three after "htmlonly" in
    // control words of memo.rtf. A hit would mean that raw source was indexed.
    SCOPED_TRACE(absent);
    VdkSearch s = engine.Search(absent);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(engine.Info(s).retrieved, 0);
  }
  // CJK hits are marked in the text.
  VdkSearch s = engine.Search("日本語");
  ASSERT_NE(s, nullptr);
  // Each character of the query is marked by itself, so one occurrence of the three-character word
  // counts as three hits.
  int hits = 0;
  EXPECT_EQ(engine.Stream(s, 0, true, &hits), "[日][本][語]のテキストです。\n");
  EXPECT_EQ(hits, 3);
  // A mail's sender and a member's archive are fields of their documents.
  s = engine.Search("lemurs OR marmots", {}, "title");
  ASSERT_NE(s, nullptr);
  // The results are sorted by title, which fixes the rows: "a zipped member" comes before
  // "attached notes", as a space sorts before "t". The container of an attachment is named by the
  // mail's subject, that of a zip member by the archive's file name.
  auto rows = engine.Fields(s, 0, 2, {"container", "mimetype"});
  EXPECT_EQ(rows[0], (std::vector<std::string>{"bundle.zip", "text/plain"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Quarterly figures", "text/plain"}));
  // Archive members are of their own type, filtered by type:.
  s = engine.Search("(marmots OR lemurs OR voles) type:application/x-archive-member");
  ASSERT_NE(s, nullptr);
  // The members about marmots and voles; the lemurs text is an attachment of a mail and not of
  // this type.
  EXPECT_EQ(engine.Info(s).retrieved, 2);
  s = engine.Search("mailbody");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(engine.Fields(s, 0, 1, {"author", "recipients", "mimetype"})[0],
            (std::vector<std::string>{"Alice Example <alice@example.org>", "Bob <bob@example.org>",
                                      "message/rfc822"}));
}

TEST(FormatsTest, DocumentsThatBreakAReaderAreBadWithAReasonAndTheRestIsIndexed) {
  TempDir dir;
  dir.Write("docs/good.txt", "an ordinary text about pelicans\n");
  const std::string d = dir.path() + "/docs/";
  // 40 MiB of one repeated character, which compress to a tiny part of that size.
  dir.Write("docs/bomb.zip", Archive({{"zeros.txt", std::string(40u << 20, '0')}}));
  // Three archives deep: inner.zip may still be opened, deeper.zip inside it may not. The texts
  // beside them on the first and second level must be found all the same.
  dir.Write("docs/nested.zip",
            Archive({{"one.txt", "first level about herons\n"},
                     {"inner.zip", Archive({{"deeper.zip", Archive({{"x.txt", "never"}})},
                                            {"two.txt", "second level about storks\n"}})}}));
  // Only the data of the member is encrypted. Its name stays readable, so the failure can be
  // listed under locked.zip#secret.txt.
  dir.Write("docs/locked.zip", Archive({{"secret.txt", "encrypted about cranes\n"}}, false, "pw"));
  std::string odt = Odt("truncated", "Cut");
  // A zip has its directory at the end, so the first half alone has lost it.
  dir.Write("docs/cut.odt", odt.substr(0, odt.size() / 2));
  dir.Write("docs/broken.eml",
            "From: a@example.org\nSubject: broken\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed\n\nno boundary here about ibises\n");
  dir.Write("docs/loop.rtf", "{\\rtf1 a document its reader never ends}");
  // The document is ordinary RTF; this variable names the file whose reading is made to go on
  // without end. With extractSeconds at 1 the reading is cut off, and the reason names that limit.
  // It is unset right after the build so that later tests in the process do not see it.
  setenv("RORARO_ENGINE_LOOP_ON", "loop.rtf", 1);
  Engine engine;
  engine.extractSeconds = 1;
  engine.Build(dir.path() + "/c", {dir.path() + "/docs"});
  unsetenv("RORARO_ENGINE_LOOP_ON");
  engine.Open(dir.path() + "/c");
  const struct {
    std::string key;
    const char* reason;  // a part of it
  } bad[] = {
      {d + "bomb.zip", "zip bomb"},
      {d + "nested.zip#inner.zip#deeper.zip", "inside more than 1 other archive"},
      {d + "locked.zip#secret.txt", "encrypted"},
      {d + "cut.odt", "Truncated"},
      {d + "broken.eml", "multipart without a boundary"},
      {d + "loop.rtf", "longer than 1 s"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.key);
    // The key must be known to exist before operator[] is used below: on a missing key that would
    // add an empty entry and upset the count checked after the loop.
    ASSERT_EQ(engine.lastFailures.count(b.key), 1u);
    EXPECT_NE(engine.lastFailures[b.key].find(b.reason), std::string::npos)
        << engine.lastFailures[b.key];
  }
  // Exactly the six listed failures, so no sibling of a bad member is reported along with it.
  EXPECT_EQ(engine.lastFailures.size(), std::size(bad));
  for (const char* found : {"pelicans", "herons", "storks"}) {
    SCOPED_TRACE(found);
    VdkSearch s = engine.Search(found);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(engine.Info(s).retrieved, 1);
  }
}

// The sanitizers reserve more address space than any limit leaves: there the
// reading runs without one.
#if defined(__SANITIZE_ADDRESS__)
#define RORARO_TEST_NO_MEMORY_LIMIT 1
#endif

TEST(FormatsTest, AFileWhoseReadingNeedsMoreMemoryThanTheLimitIsBad) {
#ifdef RORARO_TEST_NO_MEMORY_LIMIT
  // Ends the test here; the lines below are still compiled but do not run.
  GTEST_SKIP() << "no memory limit under the sanitizers";
#endif
  TempDir dir;
  dir.Write("docs/small.txt", "a small text about puffins\n");
  std::string big;
  // The numbered lines differ from each other, so 24 MiB of them pack far less tightly than the
  // zeros of bomb.zip. The reason expected here is the memory limit of 8 MB, listed under the
  // archive and not under its member.
  for (int i = 0; big.size() < (24u << 20); ++i) big += "line " + std::to_string(i) + " of words\n";
  dir.Write("docs/big.zip", Archive({{"big.txt", big}}));
  Engine engine;
  engine.extractMemoryMB = 8;
  engine.Build(dir.path() + "/c", {dir.path() + "/docs"});
  const std::string key = dir.path() + "/docs/big.zip";
  ASSERT_EQ(engine.lastFailures.count(key), 1u);
  EXPECT_NE(engine.lastFailures[key].find("8 MB of memory"), std::string::npos)
      << engine.lastFailures[key];
  engine.Open(dir.path() + "/c");
  VdkSearch s = engine.Search("puffins");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(engine.Info(s).retrieved, 1);
}

TEST(FormatsTest, TheOriginalOfADocumentInsideAFileIsItsDecodedBytes) {
  TempDir dir;
  WriteFormats(dir);
  Engine engine;
  ASSERT_EQ(engine.Build(dir.path() + "/c", {dir.path() + "/docs"}), 0);
  engine.Open(dir.path() + "/c");
  const std::string d = dir.path() + "/docs/";
  const struct {
    std::string key;
    const char* bytes;
    const char* name;
  } cases[] = {
      {d + "notes.txt.gz", "gzipped notes about walruses\n", "notes.txt"},
      {d + "bundle.zip#docs/member.txt", "a zipped member about marmots\n", "member.txt"},
      {d + "bundle.zip#inner.zip#deep.txt", "a member of a member about voles\n", "deep.txt"},
      {d + "figures.eml#notes.txt", "attached notes about lemurs", "notes.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    VdkDocPart* part = nullptr;
    ASSERT_EQ(VdkDocPartRead(engine.searchSession, c.key.c_str(), &part), 0);
    ASSERT_NE(part, nullptr);
    // Built from pointer and size, so the comparison covers the exact length and does not stop at
    // a NUL.
    EXPECT_EQ(std::string(part->bytes, static_cast<size_t>(part->size)), c.bytes);
    EXPECT_STREQ(part->name, c.name);
    VdkDocPartFree(part);
  }
  // A message of a mailbox is the message as it is there.
  VdkDocPart* part = nullptr;
  ASSERT_EQ(VdkDocPartRead(engine.searchSession, (d + "box.mbox#2").c_str(), &part), 0);
  ASSERT_NE(part, nullptr);
  std::string message(part->bytes, static_cast<size_t>(part->size));
  // Sixteen characters, enough to show that the part begins with the From: header and not with the
  // "From bob" line that separates messages in the mailbox.
  EXPECT_EQ(message.substr(0, 16), "From: b@example.");
  EXPECT_NE(message.find("secondbody"), std::string::npos);
  EXPECT_EQ(message.find("firstbody"), std::string::npos);
  EXPECT_STREQ(part->mime, "message/rfc822");
  VdkDocPartFree(part);
  // A file of its own is sent as it is; a key no collection holds is none.
  part = nullptr;
  // Two different answers: status 0 with no part for a document that is the file itself, and
  // VDK_ERR_NOT_FOUND for a key inside that file which does not exist. The pointer is reset first
  // because it still held the freed message.
  EXPECT_EQ(VdkDocPartRead(engine.searchSession, (d + "memo.rtf").c_str(), &part), 0);
  EXPECT_EQ(part, nullptr);
  EXPECT_EQ(VdkDocPartRead(engine.searchSession, (d + "memo.rtf#x").c_str(), &part),
            VDK_ERR_NOT_FOUND);
}
