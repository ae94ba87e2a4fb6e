// The engine's document extractors: the input is a file's bytes, read as
// the file type EXTRACT_NAME names (an HTML, PDF, RTF or mail file). Whatever they
// are, the extractor must give UTF-8 text and fields, or a reason.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "extract.h"
#include "internal.h"

#ifndef EXTRACT_NAME
#error "EXTRACT_NAME names the file the input is read as"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vdk::Extracted out;
  std::string reason;
  vdk::ExtractResult result = vdk::ExtractDocument(EXTRACT_NAME, bytes, &out, &reason);
  if (result == vdk::ExtractResult::kFailed) {
    if (reason.empty()) std::abort();
    return 0;
  }
  for (const std::string* field :
       {&out.mime, &out.title, &out.author, &out.keywords, &out.description, &out.text})
    if (!vdk::IsValidUtf8(*field)) std::abort();
  return 0;
}
