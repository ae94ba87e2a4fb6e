// What the readers of the formats share: the format of a file, the
// documents and failures a file gives, and the readers of each format.
#ifndef RORARO_VDK_EXTRACT_FORMATS_H
#define RORARO_VDK_EXTRACT_FORMATS_H

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "extract.h"

namespace vdk {

enum class Format {
  kUnknown,
  kText,
  kHtml,
  kPdf,
  kRtf,
  kCompressed,  // one compressed file: gzip, bzip2, xz, zstd
  kArchive,     // zip, tar (compressed or not), 7z, cpio
  kOdf,         // OpenDocument
  kOoxml,       // Office Open XML
  kEpub,
  kMail,  // one message
  kMbox,  // a mailbox of messages
};

// The format of a file by its name, then by its content (libmagic for what
// the name and the first bytes do not tell).
Format DetectFormat(std::string_view name, std::string_view bytes);

// The documents and failures of one file, and what its containers used.
struct ExtractContext {
  std::vector<Extracted>* docs = nullptr;
  std::vector<PartFailure>* failures = nullptr;
  size_t members = 0;   // archive members seen
  size_t expanded = 0;  // bytes taken out of archives and compressed files
  // The name a document without a title of its own is named by: that of
  // the compressed file around it ("copyright.gz"), else its own.
  std::string titleName;
};

// Reads `bytes`, named `name`, as the document `base.part` (base holds
// its part, date, size and container): a document goes to ctx.docs, a
// container's documents and failures go to ctx. `depth` counts the
// archives around it.
ExtractResult ReadPart(ExtractContext& ctx, std::string_view name, std::string_view bytes,
                       const Extracted& base, int depth, std::string* reason);

// The reason of a reading that ran out of memory.
inline constexpr const char* kMemoryExhausted = "memory exhausted while reading";

// The part name a container gives a member or an attachment: `base` (a
// document's part) joined to `name` by `joint` ("#" for what is inside a
// file, "/" for the attachments of a mailbox message).
std::string JoinPart(const std::string& base, const std::string& name, char joint = '#');

// The name of a path without its folders, and its extension.
std::string_view BaseNameOf(std::string_view path);
std::string_view ExtensionOf(std::string_view name);
bool EndsWithNoCase(std::string_view s, std::string_view suffix);

// Text cleaning of the readers: line ends made "\n", control characters
// dropped, and a title's runs of white space made one space.
std::string CleanText(std::string_view utf8);
std::string CollapseSpace(std::string_view text);

// Decompresses a gzip, bzip2, xz or zstd file into *out, at most `limit`
// bytes; false with *reason when damaged or larger.
bool Decompress(std::string_view bytes, size_t limit, std::string* out, std::string* reason);

// --- Archives (extract_archive.cpp) ----------------------------------------
// Decompress of what is not gzip (through libarchive).
bool DecompressOther(std::string_view bytes, size_t limit, std::string* out, std::string* reason);
ExtractResult ReadArchive(ExtractContext& ctx, std::string_view name, std::string_view bytes,
                          const Extracted& base, int depth, std::string* reason);
// The members of a zip (of an office document or an e-book) that `want`
// picks, by path; false with *reason when the zip cannot be read or a
// member is too large or encrypted.
bool ReadZipMembers(std::string_view bytes, const std::function<bool(const std::string&)>& want,
                    std::map<std::string, std::string>* members, std::string* reason);
// The names of a zip's members, in their order.
bool ListZipMembers(std::string_view bytes, std::vector<std::string>* names, std::string* reason);
// The bytes of member `part` (or of a document inside it, "member#inner").
bool ArchivePartOriginal(std::string_view bytes, const std::string& part, std::string* out,
                         std::string* partName, std::string* mime, std::string* reason);

// --- Office documents and e-books (extract_office.cpp) ---------------------
ExtractResult ReadOdf(std::string_view bytes, Extracted* out, std::string* reason);
ExtractResult ReadOoxml(std::string_view name, std::string_view bytes, Extracted* out,
                        std::string* reason);
ExtractResult ReadEpub(std::string_view bytes, Extracted* out, std::string* reason);
// Which of the three a zip is by its members ("mimetype", "[Content_Types].xml"),
// or kArchive.
Format ZipDocumentFormat(std::string_view bytes);

// --- Mail (extract_mail.cpp) -----------------------------------------------
ExtractResult ReadMail(ExtractContext& ctx, std::string_view bytes, const Extracted& base,
                       int depth, bool inMailbox, std::string* reason);
ExtractResult ReadMbox(ExtractContext& ctx, std::string_view bytes, const Extracted& base,
                       int depth, std::string* reason);
bool MailPartOriginal(std::string_view bytes, const std::string& part, std::string* out,
                      std::string* partName, std::string* mime, std::string* reason);
bool MboxPartOriginal(std::string_view bytes, const std::string& part, std::string* out,
                      std::string* partName, std::string* mime, std::string* reason);

// --- RTF (extract_rtf.cpp) -------------------------------------------------
ExtractResult ReadRtf(std::string_view bytes, Extracted* out, std::string* reason);

}  // namespace vdk

#endif  // RORARO_VDK_EXTRACT_FORMATS_H
