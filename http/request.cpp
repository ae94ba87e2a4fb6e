/*
 * Collects a request's bytes into lines, takes the request line apart and decides whether the
 * request may be served. RequestReader is fed through Add until it leaves kMore, or is ended early
 * by Finish; MakeRequest then turns its result into a Request. The free functions work on those
 * lines, element 0 being the request line and the headers following it, and keep no state between
 * calls.
 */
#include "request.h"

#include <strings.h>

#include <cctype>

namespace {

bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Host header values that name this machine's loopback server.
bool IsOwnHost(const std::string& value) {
  std::string host = Lower(value);
  // The port is optional and must be digits, but is not compared with the server's:
  // "localhost:8080" passes, while "localhost:" fails because AllDigits refuses an empty text.
  size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    if (!AllDigits(host.substr(colon + 1))) return false;
    host.resize(colon);
  }
  return host == "127.0.0.1" || host == "localhost" || host == "localhost.";
}

// "scheme://authority" of an absolute URL, lower case; "" when it has none.
std::string OriginOf(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  size_t end = url.find_first_of("/?#", scheme + 3);
  return Lower(url.substr(0, end));
}

bool IsOwnOrigin(const std::string& origin, int port) {
  const std::string p = std::to_string(port);
  for (const char* host : {"127.0.0.1", "localhost", "localhost."}) {
    if (origin == std::string("http://") + host + ":" + p) return true;
    // Port 80 is the default of http, so browsers leave it out of an origin.
    if (port == 80 && origin == std::string("http://") + host) return true;
  }
  return false;
}

}  // namespace

RequestReader::State RequestReader::Add(const char* data, size_t n) {
  if (state_ != kMore) return state_;
  // Bytes beyond the limit count only when the request has not ended
  // before them.
  const size_t take = n < room() ? n : room();
  total_ += take;
  pending_.append(data, take);
  size_t start = 0;
  for (;;) {
    // Bytes before scan_ were searched by an earlier call already.
    size_t cr = pending_.find('\r', start > scan_ ? start : scan_);
    // The byte after the CR must have arrived: it is dropped with the CR.
    if (cr == std::string::npos || cr + 1 >= pending_.size()) break;
    lines_.push_back(pending_.substr(start, cr - start));
    start = cr + 2;
    if (lines_.size() == 1) {
      // A first line without "HTTP/1." is a whole request by itself: no headers or empty line are
      // awaited.
      if (lines_[0].find("HTTP/1.") == std::string::npos) {
        state_ = kComplete;
        break;
      }
      http1_ = true;
    }
    if (lines_.back().empty()) {
      state_ = kComplete;
      break;
    }
  }
  if (state_ == kComplete && !http1_) {
    // What a one-line request's client sent behind its line, for the checks.
    for (size_t at = start;;) {
      size_t cr = pending_.find('\r', at);
      if (cr == std::string::npos || cr + 1 >= pending_.size() || cr == at) break;
      trailing_.push_back(pending_.substr(at, cr - at));
      at = cr + 2;
    }
  }
  pending_.erase(0, start);
  if (state_ == kComplete) {
    followed_ = !pending_.empty() || take < n;
    pending_.clear();
  }
  // What remains holds no complete line. A CR at its very end must be searched again once the next
  // byte is there: with "Host: a\r" left, scan_ is 7, not 8.
  scan_ = pending_.empty() ? 0 : pending_.size() - (pending_.back() == '\r' ? 1 : 0);
  if (state_ == kMore && take < n) state_ = kTooLarge;
  return state_;
}

RequestReader::State RequestReader::Finish() {
  // The input ended before the empty line: complete lines are kept, a partial last one is dropped,
  // and kTooLarge stays.
  if (state_ == kMore) state_ = kComplete;
  pending_.clear();
  return state_;
}

bool RequestReader::MentionsHttp1() const {
  if (!lines_.empty()) return http1_;
  return pending_.substr(0, pending_.find('\r')).find("HTTP/1.") != std::string::npos;
}

bool RequestReader::Bare() const {
  // Both tests are needed: "GET /x HTTP/2.0" lacks "HTTP/1." yet names a version, so it is not
  // bare; "GET /x" is.
  if (!lines_.empty()) return !http1_ && VersionOf(lines_[0]) == RequestVersion::kNone;
  // Without a complete line: too long a line is a request that failed, not
  // a one-line request.
  return state_ != kTooLarge && !MentionsHttp1();
}

RequestVersion VersionOf(const std::string& line) {
  const size_t first = line.find(' ');
  if (first == std::string::npos) return RequestVersion::kNone;
  const size_t second = line.find(' ', first + 1);
  if (second == std::string::npos) return RequestVersion::kNone;
  // Everything behind the second space must be the version exactly: "GET /a b HTTP/1.1" leaves "b
  // HTTP/1.1" and gives kOther.
  const std::string rest = line.substr(second + 1);
  return rest == "HTTP/1.0" || rest == "HTTP/1.1" ? RequestVersion::kHttp1 : RequestVersion::kOther;
}

// A NUL would end the text early for SameText's C comparison. In "Host : x" the colon stands at 5,
// not 4, so FindHeader would not count the line as Host.
bool IsMalformedRequest(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find('\0') != std::string::npos) return true;
    if (i == 0 || line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0 &&
        (line[colon - 1] == ' ' || line[colon - 1] == '\t'))
      return true;
  }
  return false;
}

// The result is the place in the table counted from 1, so POST gives 2; reordering the table
// changes the numbers.
int MethodNumber(const std::string& method) {
  static const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "LINK", "UNLINK"};
  for (int i = 0; i < 7; ++i)
    if (SameText(method, kMethods[i])) return i + 1;
  return 0;
}

RequestLine ParseRequestLine(const std::string& line) {
  RequestLine r;
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    size_t space = line.find(' ', start);
    if (space == std::string::npos) {
      words.push_back(line.substr(start));
      break;
    }
    words.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  r.method = words[0];
  r.methodNumber = MethodNumber(r.method);
  if (words.size() < 2) return r;
  r.hasUri = true;
  r.uri = words[1];
  r.path = r.uri;
  // The query is cut off first, so a dot in it cannot pass for an extension: "/page.hts?f=a.gif"
  // is still a template.
  size_t q = r.path.find('?');
  if (q != std::string::npos) {
    r.query = r.path.substr(q + 1);
    r.path.resize(q);
  }
  size_t dot = r.path.rfind('.');
  r.isTemplate = dot == std::string::npos || SameText(r.path.substr(dot + 1), "hts");
  return r;
}

// Both kinds of slash separate, and only a whole segment counts: "/a/../b" is caught, "/a..b" is
// not.
bool HasDotDotSegment(const std::string& uri) {
  size_t start = 0;
  while (start <= uri.size()) {
    size_t end = uri.find_first_of("/\\", start);
    if (end == std::string::npos) end = uri.size();
    if (end - start == 2 && uri.compare(start, 2, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string RequestFilePath(const std::string& box, const std::string& language,
                            const std::string& uri) {
  std::string base = box + "/" + language;
  return (!uri.empty() && uri[0] == '/') ? base + uri : base + "/" + uri;
}

std::string LastExtension(const std::string& path) {
  size_t dot = path.rfind('.');
  return dot == std::string::npos ? "" : path.substr(dot + 1);
}

// A name matches, in any case, only when the colon stands right at its length. The count includes
// repeats while the value is the first one's, so a caller can refuse duplicates.
HeaderValue FindHeader(const std::vector<std::string>& lines, const char* name) {
  HeaderValue h;
  const size_t n = std::char_traits<char>::length(name);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    size_t colon = l.find(':');
    if (colon == std::string::npos || colon != n || strncasecmp(l.c_str(), name, n) != 0) continue;
    if (h.count++ == 0) h.value = Trim(l.substr(colon + 1));
  }
  return h;
}

// The order matters: Host is checked first, and Sec-Fetch-Site, when sent, decides alone, so
// Origin and Referer count only without it. A request with none of these headers is served.
Admission AdmitRequest(const std::vector<std::string>& lines, const std::string& uri, int port) {
  HeaderValue host = FindHeader(lines, "Host");
  if (host.count > 1) return Admission::kBadRequest;
  if (host.count == 1 && !IsOwnHost(host.value)) return Admission::kForbidden;

  HeaderValue site = FindHeader(lines, "Sec-Fetch-Site");
  if (site.count > 0) {
    const std::string s = Lower(site.value);
    if (s == "none" || s == "same-origin") return Admission::kServe;
    if (s == "cross-site" || s == "same-site") {
      HeaderValue mode = FindHeader(lines, "Sec-Fetch-Mode");
      bool navigate = mode.count > 0 && Lower(mode.value) == "navigate";
      // A link on another site may open a page here but not hand it a query: navigating to "/a" is
      // served, to "/a?x=1" refused.
      if (navigate && uri.find('?') == std::string::npos) return Admission::kServe;
    }
    return Admission::kForbidden;
  }
  HeaderValue origin = FindHeader(lines, "Origin");
  if (origin.count > 0 && !IsOwnOrigin(Lower(origin.value), port)) return Admission::kForbidden;
  HeaderValue referer = FindHeader(lines, "Referer");
  if (referer.count > 0 && !IsOwnOrigin(OriginOf(referer.value), port))
    return Admission::kForbidden;
  return Admission::kServe;
}

Request MakeRequest(const RequestReader& reader) {
  Request r;
  r.lines = reader.lines();
  r.tooLarge = reader.state() == RequestReader::kTooLarge;
  r.http1 = reader.http1();
  r.mentionsHttp1 = reader.MentionsHttp1();
  r.trailing = reader.trailing();
  // ParseRequestLine needs a line; without a complete one the field keeps its initial value.
  if (!r.lines.empty()) r.line = ParseRequestLine(r.lines[0]);
  return r;
}
