// Reading documents: plain text, HTML, PDF, RTF, office documents, e-books,
// mail and archives (and compressed files of those), each turned into UTF-8
// text with a title and a few descriptive fields. A file may hold several
// documents: the messages of a mailbox, the members of an archive, the
// attachments of a mail.
#ifndef RORARO_VDK_EXTRACT_H
#define RORARO_VDK_EXTRACT_H

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace vdk {

struct Extracted {
  std::string mime;
  std::string title;
  std::string author;
  std::string keywords;
  std::string description;
  std::string text;  // UTF-8, lines separated by "\n"
  // Where the document is inside its file: "" for the file's own document,
  // else what follows the file's path and a "#" in the document's key: an
  // archive member's path ("docs/a.txt"), a mailbox message's number ("3"),
  // a mail attachment ("3/report.pdf", or "report.pdf" of a single mail),
  // joined by "#" when nested ("inner.zip#a.txt").
  std::string part;
  time_t date = 0;         // the document's own date (metadata, a mail's date); 0: the file's
  int64_t size = -1;       // bytes of a member or attachment; -1: the file's size
  std::string from;        // a mail's sender
  std::string to;          // a mail's recipients (To and Cc)
  std::string container;   // the archive or mail that holds the document, as its reader names it
  bool inArchive = false;  // a member of an archive (or inside one)
};

enum class ExtractResult {
  kOk,
  kNotDocument,  // binary content of no known format: not indexed, not an error
  kFailed,       // a document that cannot be read: *reason says why
};

// A document inside a file that could not be read; the rest of the file's
// documents are kept.
struct PartFailure {
  std::string part;  // as Extracted::part
  std::string reason;
};

inline constexpr size_t kMaxFileBytes = 100u << 20;      // larger files are refused
inline constexpr size_t kMaxInflatedBytes = 128u << 20;  // gzip content beyond is refused

// What the readers of containers take out of one file, at most.
inline constexpr size_t kMaxMembers = 10000;              // members of its archives
inline constexpr size_t kMaxExpandedBytes = 1024u << 20;  // bytes of them all
inline constexpr size_t kMaxRatio = 200;                  // expanded to compressed, past 1 MB
inline constexpr int kMaxArchiveDepth = 2;                // archives inside archives

// How long and how much memory the reading of one file may take.
struct ExtractLimits {
  double seconds = 30;
  size_t memoryBytes = 512u << 20;
};

// Extracts the documents of `bytes`, named `name` (its extension decides the
// format before the content does). kOk with at least one document or part
// failure; kNotDocument when the file holds nothing readable; kFailed when
// the file itself cannot be read (*reason says why).
ExtractResult ExtractDocuments(std::string_view name, std::string_view bytes,
                               std::vector<Extracted>* docs, std::vector<PartFailure>* failures,
                               std::string* reason);

// ExtractDocuments in a process of its own that may run `limits.seconds`
// and use `limits.memoryBytes` more than this one, for formats read by
// libraries; plain text and HTML are read here.
ExtractResult ExtractDocumentsLimited(std::string_view name, std::string_view bytes,
                                      const ExtractLimits& limits, std::vector<Extracted>* docs,
                                      std::vector<PartFailure>* failures, std::string* reason);

// The one document of a file: the file's own, or its first.
ExtractResult ExtractDocument(std::string_view name, std::string_view bytes, Extracted* out,
                              std::string* reason);

// The decoded bytes of document `part` of the file `name` (ExtractDocuments'
// parts; "" decodes a compressed file), with the file name it goes by and
// its content type when known ("" else). False with *reason when the file
// holds no such part.
bool PartOriginal(std::string_view name, std::string_view bytes, const std::string& part,
                  std::string* out, std::string* partName, std::string* mime, std::string* reason);

// Parts of ExtractDocument, for the tests of their callers.
void ExtractHtml(std::string_view utf8, Extracted* out);
std::string BytesToUtf8(std::string_view bytes, std::string_view charsetHint);

}  // namespace vdk

#endif  // RORARO_VDK_EXTRACT_H
