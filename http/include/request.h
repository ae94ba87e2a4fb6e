// Reading and taking apart one request, as pure functions of the bytes
// received: no socket, no settings. The connection (CClient) feeds the
// reader and makes the Request value that the handlers (handlers.h) answer.
#ifndef RORARO_HTTP_REQUEST_H
#define RORARO_HTTP_REQUEST_H

#include <cstddef>
#include <string>
#include <vector>

// A request line and its headers together may not exceed this many bytes;
// a longer request is answered with the 400 page at once.
inline constexpr size_t kRequestLimit = size_t{64} * 1024;

// Collects the bytes of one request and cuts them into lines. A line ends at
// a CR; the CR and the one byte after it (the LF) are dropped. The request is
// complete after its first line when that line does not contain "HTTP/1."
// (a one-line request), otherwise at its first empty line; bytes behind that
// point (a request body) are ignored.
class RequestReader {
 public:
  enum State { kMore, kComplete, kTooLarge };

  State Add(const char* data, size_t n);
  // The peer sent all it will send: the request is complete with the lines
  // that have arrived (a partial last line is dropped).
  State Finish();

  State state() const { return state_; }
  const std::vector<std::string>& lines() const { return lines_; }
  bool http1() const { return http1_; }
  // Bytes the request may still grow by before it is too large.
  size_t room() const { return kRequestLimit - total_; }
  // True when the first line, complete or not, names HTTP/1.x.
  bool MentionsHttp1() const;
  // Whether an answer goes without its status line and headers: only that
  // of a one-line request (a complete first line with no version word) or
  // of a connection that sent nothing that names HTTP/1.x.
  bool Bare() const;
  // Of a one-line request: the complete lines that came behind its line in
  // the same bytes, up to a blank line. They are no part of the request,
  // but they are what a client sent as headers, and the checks of where a
  // request comes from read them.
  const std::vector<std::string>& trailing() const { return trailing_; }
  // Whether bytes came behind the end of the complete request (a body, or
  // a request behind it).
  bool followed() const { return followed_; }

 private:
  std::string pending_;  // bytes after the last line end
  size_t scan_ = 0;      // pending_ holds no line end before this offset
  std::vector<std::string> lines_;
  std::vector<std::string> trailing_;
  bool http1_ = false;
  bool followed_ = false;
  size_t total_ = 0;
  State state_ = kMore;
};

// The method table: "GET" 1, "POST" 2, "HEAD" 3, "PUT" 4, "DELETE" 5, "LINK" 6,
// "UNLINK" 7, any letter case; 0 for any other method.
int MethodNumber(const std::string& method);

struct RequestLine {
  std::string method;
  int methodNumber = 0;
  bool hasUri = false;      // false: no second word (a 400 request)
  std::string uri;          // second word, as received
  std::string path;         // uri before its first "?"
  std::string query;        // after the first "?", empty without one
  bool isTemplate = false;  // no "." in path, or its last extension is "hts"
};

// Splits the request line at every space (two spaces give an empty word).
RequestLine ParseRequestLine(const std::string& line);

// The version a request line names: none (at most two words: a one-line
// request), HTTP/1.0 or HTTP/1.1 as its third and last word, or anything
// else ("HTTP/2.0", "http/1.1", more words), which is a bad request.
enum class RequestVersion { kNone, kHttp1, kOther };
RequestVersion VersionOf(const std::string& line);

// True when one of the "/"- or "\\"-separated segments of `uri` is "..".
bool HasDotDotSegment(const std::string& uri);

// The file a file request names: box + "/" + language + uri (with a "/"
// between when uri does not begin with one). The uri keeps its query.
std::string RequestFilePath(const std::string& box, const std::string& language,
                            const std::string& uri);

// The text after the last "." of `path` ("" without one).
std::string LastExtension(const std::string& path);

// Whether the lines cannot be a well-formed request: a NUL byte in any line
// (it would cut names short where they are used as C texts), or a header
// field with white space before its colon (a field name never has any, and
// a reader that ignored the blank would disagree with one that did not
// about which field it is).
bool IsMalformedRequest(const std::vector<std::string>& lines);

// The value of header `name` (any letter case) and how often it came; lines
// after the first that have no ":" are ignored.
struct HeaderValue {
  int count = 0;
  std::string value;  // the first one, without surrounding blanks
};
HeaderValue FindHeader(const std::vector<std::string>& lines, const char* name);

// Whether a request may be served, from its Host, Sec-Fetch-*, Origin and
// Referer headers: the server answers only requests addressed to itself
// (127.0.0.1 or localhost) and refuses what another site's page makes the
// browser send, except a plain top-level navigation without a query.
enum class Admission { kServe, kForbidden, kBadRequest };
Admission AdmitRequest(const std::vector<std::string>& lines, const std::string& uri, int port);

// One request as it arrived: its lines and what its first line says. A
// value: it owns its texts and refers to nothing of the connection.
struct Request {
  std::vector<std::string> lines;
  bool tooLarge = false;       // the reader stopped at kRequestLimit
  bool http1 = false;          // a complete request that names HTTP/1.x
  bool mentionsHttp1 = false;  // its first line, complete or not, names HTTP/1.x
  RequestLine line;            // the first line taken apart (empty without one)
  // Of a one-line request: the lines that came behind it (RequestReader::
  // trailing), which the checks of where a request comes from read.
  std::vector<std::string> trailing;
};

// The request the reader holds (complete, too large, or cut short by the
// peer's end).
Request MakeRequest(const RequestReader& reader);

#endif  // RORARO_HTTP_REQUEST_H
