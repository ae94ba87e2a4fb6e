/*
 * Builds the sample documents the engine tests index, in memory or on disk. Gzip and MakePdf turn
 * given text into the bytes of a compressed file and of a small PDF, so the tests need no binary
 * fixtures. WriteCorpus puts five documents into a test's folder, one of them through Gzip, and
 * then dates them. Tests count hits on the words in these documents, so changing a text can change
 * expected numbers elsewhere.
 */
#include "corpus.h"

#include <zlib.h>

#include <vector>

namespace enginetest {

std::string Gzip(const std::string& bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // One deflate call must finish the stream, so the buffer has room for the header, the trailer
  // and small inputs that do not shrink.
  std::string out(bytes.size() + 128, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Both strings go unescaped between parentheses, so they must not hold unbalanced parentheses or
// backslashes. The position in the list fixes the object number: the first entry is object 1, and
// the references between objects depend on that order.
std::string MakePdf(const std::string& title, const std::string& text) {
  std::string content = "BT /F1 18 Tf 72 700 Td (" + text + ") Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title (" + title + ") >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The table needs the byte position of each object from the start of the file; the first is 9,
    // the length of the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // A table entry must be exactly 20 bytes, including the space before the line feed:
    // "0000000009 00000 n ".
    snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

void WriteCorpus(const TempDir& dir) {
  dir.Write("docs/a.txt",
            "The quick brown fox jumps over the lazy dog.\nFoxes are running in the field.\n");
  // The literals are split before "belsk" and "dy" because b and d are hex digits and would be
  // read as part of the escape before them. c.txt repeats the first words without accents.
  dir.Write("docs/b.html",
            "<html><head><title>P\xc5\x99\xc3\xadli\xc5\xa1 \xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd "
            "k\xc5\xaf\xc5\x88</title><meta name=\"author\" content=\"Jan Nov&aacute;k\"></head>"
            "<body><p>P\xc5\x99\xc3\xadli\xc5\xa1 \xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd "
            "k\xc5\xaf\xc5\x88 \xc3\xba"
            "p\xc4\x9bl <b>\xc4\x8f\xc3\xa1"
            "belsk\xc3\xa9</b> \xc3\xb3"
            "dy &amp; more.</p><script>var secret = \"hidden\";</script></body></html>");
  dir.Write("docs/c.txt", "prilis zlutoucky kun without accents.\nThe dog sleeps.\n");
  dir.Write("docs/d.txt.gz", Gzip("Compressed archive text about zebras and the lazy dog.\n"));
  dir.Write("docs/e.html",
            "<html><head><title>Running guide</title></head><body><h1>Marathon</h1>"
            "<p>How to run a marathon: run, running, runner.</p></body></html>");
  const char* names[] = {"a.txt", "b.html", "c.txt", "d.txt.gz", "e.html"};
  // The times are set after the writing, which would reset them. They are a day apart, from
  // 1600000000 for a.txt to 1600345600 for e.html.
  long t = 1600000000;  // 2020-09-13
  for (const char* n : names) {
    dir.SetTime(std::string("docs/") + n, t);
    t += 86400;
  }
}

// A path without a slash is returned whole, and one that ends in a slash gives "".
std::string Name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace enginetest
