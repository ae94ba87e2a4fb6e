// Reading documents: plain text, HTML, PDF and gzip-compressed files, each
// turned into UTF-8 text with a title and a few descriptive fields.
#ifndef RORARO_VDK_EXTRACT_H
#define RORARO_VDK_EXTRACT_H

#include <string>
#include <string_view>

namespace vdk {

struct Extracted {
  std::string mime;
  std::string title;
  std::string author;
  std::string keywords;
  std::string description;
  std::string text;  // UTF-8, lines separated by "\n"
};

enum class ExtractResult {
  kOk,
  kNotDocument,  // binary content of no known format: not indexed, not an error
  kFailed,       // a document that cannot be read: *reason says why
};

inline constexpr size_t kMaxFileBytes = 100u << 20;      // larger files are refused
inline constexpr size_t kMaxInflatedBytes = 128u << 20;  // gzip content beyond is refused

// Extracts the document of `bytes`, named `name` (its extension decides the
// format before the content does).
ExtractResult ExtractDocument(std::string_view name, std::string_view bytes, Extracted* out,
                              std::string* reason);

// Parts of ExtractDocument, for the tests of their callers.
void ExtractHtml(std::string_view utf8, Extracted* out);
std::string BytesToUtf8(std::string_view bytes, std::string_view charsetHint);

}  // namespace vdk

#endif  // RORARO_VDK_EXTRACT_H
