// The request reader and what the server does with its lines: the input is
// the bytes a client sends. Its first byte picks the size of the pieces the
// bytes arrive in, and the lines must not depend on it; a line with a NUL
// byte must make the request malformed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "request.h"

namespace {

RequestReader::State Feed(RequestReader* reader, const char* bytes, size_t size, size_t piece) {
  for (size_t at = 0; at < size && reader->state() == RequestReader::kMore; at += piece)
    reader->Add(bytes + at, std::min(piece, size - at));
  if (reader->state() == RequestReader::kMore) reader->Finish();
  return reader->state();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = size_t(data[0] % 16) + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size -= 1;

  RequestReader whole;
  RequestReader pieces;
  RequestReader::State a = Feed(&whole, bytes, size, size ? size : 1);
  RequestReader::State b = Feed(&pieces, bytes, size, piece);
  if (a != b || whole.lines() != pieces.lines() || whole.http1() != pieces.http1()) std::abort();
  if (a != RequestReader::kComplete) return 0;

  size_t total = 0;
  for (const std::string& line : whole.lines()) total += line.size();
  if (total > kRequestLimit) std::abort();
  if (whole.lines().empty()) return 0;
  // A NUL byte anywhere makes the request malformed (it is answered 400).
  bool nul = false;
  for (const std::string& line : whole.lines()) nul = nul || line.find('\0') != std::string::npos;
  if (nul && !IsMalformedRequest(whole.lines())) std::abort();

  RequestLine request = ParseRequestLine(whole.lines()[0]);
  if (request.uri.compare(0, request.path.size(), request.path) != 0) std::abort();
  (void)MethodNumber(request.method);
  (void)HasDotDotSegment(request.uri);
  (void)RequestFilePath("/box", "en", request.uri);
  (void)LastExtension(request.path);
  (void)FindHeader(whole.lines(), "Host");
  for (int port : {0, 80, 8080}) (void)AdmitRequest(whole.lines(), request.uri, port);
  return 0;
}
