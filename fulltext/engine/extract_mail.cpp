// Mail through GMime: a message (.eml) is one document and a mailbox (mbox)
// one document per message, with the subject as title, the mail's date,
// its sender and recipients; text/plain is preferred to text/html, and
// attachments in a readable format are documents of their own.
#include <gmime/gmime.h>

#include <cstring>
#include <mutex>

#include "extract_formats.h"
#include "internal.h"

namespace vdk {
namespace {

// Parser's constructor calls this, so GMime is set up once per process before the first parse,
// whichever thread gets there first. The other functions here call GMime without a check of their
// own and rely on a Parser having been built.
void InitMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// What the parser found wrong with a message's MIME structure.
struct Damage {
  std::string why;
};

// GMime calls this while Parser::Next runs, with data pointing at that Parser's damage. The listed
// codes mean a broken part structure; other warnings return early and leave the message accepted.
// When several arrive, the first one is kept.
void OnParserWarning(gint64, GMimeParserWarning code, const gchar*, gpointer data) {
  auto* damage = static_cast<Damage*>(data);
  const char* what = nullptr;
  switch (code) {
    case GMIME_WARN_MALFORMED_MULTIPART: what = "a multipart without parts"; break;
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY: what = "a multipart without a boundary"; break;
    case GMIME_CRIT_NESTING_OVERFLOW: what = "parts nested too deeply"; break;
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT:
      what = "a part without headers or content";
      break;
    default: return;
  }
  if (damage->why.empty()) damage->why = std::string("broken MIME structure: ") + what;
}

struct Unref {
  void operator()(void* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
// Takes over a reference the caller already owns and drops it at the end of the scope. Pointers
// that GMime merely lends, such as a message's MIME part or a part's content, stay raw, since
// wrapping them would release them once too often.
template <class T>
using GPtr = std::unique_ptr<T, Unref>;

// The options keep the address of damage, so a Parser must stay where it was built; its GPtr
// member already rules out copying.
struct Parser {
  GPtr<GMimeParser> parser;
  GMimeParserOptions* options = nullptr;
  Damage damage;
  Parser(std::string_view bytes, GMimeFormat format) {
    InitMime();
    // The parser holds its own reference to the stream, so this one may go when the constructor
    // ends.
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    parser.reset(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), format);
    options = g_mime_parser_options_new();
    g_mime_parser_options_set_warning_callback(options, OnParserWarning, &damage);
  }
  // The options are not a GObject, so a GPtr cannot hold them and they need their own free call.
  ~Parser() { g_mime_parser_options_free(options); }
  // The caller owns the result and puts it in a GPtr; null means no message could be built. damage
  // is filled during this call, so it is read afterwards and, in a mailbox, cleared beforehand.
  GMimeMessage* Next() { return g_mime_parser_construct_message(parser.get(), options); }
};

// Frees its argument with g_free after copying it, so it must not be given a borrowed string such
// as a subject or a file name. Null gives an empty string.
std::string Owned(char* s) {
  if (s == nullptr) return std::string();
  std::string out = SanitizeUtf8(s);
  g_free(s);
  return out;
}

std::string Addresses(InternetAddressList* list) {
  if (list == nullptr || internet_address_list_length(list) == 0) return std::string();
  // FALSE asks for names in readable form rather than encoded as in a header.
  return Owned(internet_address_list_to_string(list, nullptr, FALSE));
}

std::string DecodedContent(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return std::string();
  GPtr<GMimeStream> mem(g_mime_stream_mem_new());
  // Writing the wrapper out undoes the transfer encoding, such as base64, so the stream receives
  // the attachment's own bytes.
  g_mime_data_wrapper_write_to_stream(content, mem.get());
  GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  return std::string(reinterpret_cast<const char*>(a->data), a->len);
}

std::string TypeOf(GMimeObject* o) {
  GMimeContentType* ct = g_mime_object_get_content_type(o);
  return ct != nullptr ? Owned(g_mime_content_type_get_mime_type(ct)) : std::string();
}

struct Attachment {
  std::string name;
  std::string mime;
  std::string bytes;
};

// What one Walk collects from one message. Walking the same message again gives the same names in
// the same order, and AttachmentOriginal depends on that to find an attachment by the name
// ReadMessage gave it.
struct MailBody {
  std::string plain;
  std::string html;
  std::vector<Attachment> attachments;
  std::map<std::string, int> names;  // to tell attachments of one name apart

  // An attachment's name in a part: without "/" and "#", which join parts.
  std::string UniqueName(std::string name) {
    for (char& c : name)
      if (c == '/' || c == '#') c = '_';
    if (name.empty()) name = "attachment";
    // Counts uses of the name after the replacement above: the first "scan.pdf" keeps its name and
    // the second becomes "scan.pdf~2". The number depends on the order of the walk, so changing
    // that order changes which attachment a stored name means.
    const int n = ++names[name];
    if (n > 1) name.append(1, '~').append(std::to_string(n));
    return name;
  }
};

// Goes through the parts depth first, adding body text to plain or html and putting the rest in
// attachments. The depth limit bounds the recursion; whatever lies deeper than 50 levels is left
// out.
void Walk(GMimeObject* o, MailBody* body, int depth) {
  if (o == nullptr || depth > 50) return;
  if (GMIME_IS_MULTIPART(o)) {
    GMimeMultipart* mp = GMIME_MULTIPART(o);
    int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) Walk(g_mime_multipart_get_part(mp, i), body, depth + 1);
    return;
  }
  if (GMIME_IS_MESSAGE_PART(o)) {
    GMimeMessage* m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o));
    if (m == nullptr) return;
    const char* subject = g_mime_message_get_subject(m);
    std::string name = (subject != nullptr && *subject) ? SanitizeUtf8(subject) : "message";
    // An enclosed message is not walked here but written out whole as an attachment, so its text
    // and its own attachments stay out of the outer mail. A subject "Re: a/b" gives the name "Re:
    // a_b.eml".
    body->attachments.push_back({body->UniqueName(name + ".eml"), "message/rfc822",
                                 Owned(g_mime_object_to_string(GMIME_OBJECT(m), nullptr))});
    return;
  }
  if (!GMIME_IS_PART(o)) return;
  GMimePart* part = GMIME_PART(o);
  const char* filename = g_mime_part_get_filename(part);
  const char* disposition = g_mime_object_get_disposition(o);
  // A file name is enough, even when the disposition is inline. A text/plain part with a name
  // therefore becomes a document of its own and does not enter the body.
  const bool attached =
      (filename != nullptr && *filename) ||
      (disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0);
  GMimeContentType* ct = g_mime_object_get_content_type(o);
  const bool plain = ct != nullptr && g_mime_content_type_is_type(ct, "text", "plain");
  const bool html = ct != nullptr && g_mime_content_type_is_type(ct, "text", "html");
  if (!attached && (plain || html) && GMIME_IS_TEXT_PART(o)) {
    std::string text = Owned(g_mime_text_part_get_text(GMIME_TEXT_PART(o)));
    (plain ? body->plain : body->html) += text + "\n";
    return;
  }
  if (!attached) return;  // an inline picture, a signature
  body->attachments.push_back(
      {body->UniqueName(filename != nullptr ? SanitizeUtf8(filename) : std::string()), TypeOf(o),
       DecodedContent(part)});
}

// One message: its document, then its attachments' documents. `joint`
// joins the message's part to an attachment's name.
ExtractResult ReadMessage(ExtractContext& ctx, GMimeMessage* m, const Extracted& base, int depth,
                          char joint, std::string* reason) {
  // Starting from base keeps its values where the mail has none of its own; without a Date header,
  // for instance, base's date stays.
  Extracted x = base;
  x.mime = "message/rfc822";
  const char* subject = g_mime_message_get_subject(m);
  x.title = subject != nullptr ? CollapseSpace(SanitizeUtf8(subject)) : std::string();
  x.from = Addresses(g_mime_message_get_from(m));
  std::string to = Addresses(g_mime_message_get_to(m));
  std::string cc = Addresses(g_mime_message_get_cc(m));
  // With only one of the two present that one is used alone; with both, "a@x" and "b@x" give "a@x,
  // b@x".
  x.to = to.empty() ? cc : cc.empty() ? to : to + ", " + cc;
  x.author = x.from;
  GDateTime* date = g_mime_message_get_date(m);
  if (date != nullptr) x.date = static_cast<time_t>(g_date_time_to_unix(date));
  if (x.title.empty()) x.title = x.from.empty() ? std::string("(no subject)") : x.from;
  MailBody body;
  Walk(g_mime_message_get_mime_part(m), &body, 0);
  if (!body.plain.empty()) {
    x.text = CleanText(body.plain);
  } else if (!body.html.empty()) {
    Extracted h;
    ExtractHtml(body.html, &h);
    x.text = h.text;
  }
  while (!x.text.empty() && (x.text.back() == '\n' || x.text.back() == ' ')) x.text.pop_back();
  // Both are copied now because x is moved away on the push below, while the attachments still
  // need them.
  const std::string container = x.title;
  const std::string part = x.part;
  ctx.docs->push_back(std::move(x));
  for (Attachment& a : body.attachments) {
    Extracted ab;
    // With part "3" and joint '/' an attachment "a.pdf" becomes "3/a.pdf", the form
    // MboxPartOriginal splits at its first slash. ReadMail passes '#' instead.
    ab.part = part.empty() ? a.name : part + joint + a.name;
    ab.date = base.date;
    if (date != nullptr) ab.date = static_cast<time_t>(g_date_time_to_unix(date));
    ab.size = static_cast<int64_t>(a.bytes.size());
    ab.container = container;
    ab.inArchive = base.inArchive;
    std::string why;
    // A failed attachment is noted under its own part and the loop goes on, so the mail's document
    // and the other attachments are kept.
    if (ReadPart(ctx, a.name, a.bytes, ab, depth, &why) == ExtractResult::kFailed) {
      ctx.failures->push_back({ab.part, why});
    }
  }
  (void)reason;
  return ExtractResult::kOk;
}

// Finds attachment `part` ("name" or "name#inner") of a message.
bool AttachmentOriginal(GMimeMessage* m, const std::string& part, std::string* out,
                        std::string* partName, std::string* mime, std::string* reason) {
  MailBody body;
  Walk(g_mime_message_get_mime_part(m), &body, 0);
  for (Attachment& a : body.attachments) {
    if (part == a.name) {
      *out = std::move(a.bytes);
      *partName = a.name;
      *mime = a.mime;
      return true;
    }
    // UniqueName replaces '#' in names, so the first '#' must end the attachment's name. For
    // "docs.zip#a/b.txt" the name is "docs.zip" and "a/b.txt" is looked up inside it.
    if (part.size() > a.name.size() && part.compare(0, a.name.size(), a.name) == 0 &&
        part[a.name.size()] == '#') {
      return PartOriginal(a.name, a.bytes, part.substr(a.name.size() + 1), out, partName, mime,
                          reason);
    }
  }
  *reason = "no such attachment";
  return false;
}

}  // namespace

ExtractResult ReadMail(ExtractContext& ctx, std::string_view bytes, const Extracted& base,
                       int depth, bool, std::string* reason) {
  Parser p(bytes, GMIME_FORMAT_MESSAGE);
  GPtr<GMimeMessage> m(p.Next());
  if (!m) {
    *reason = "mail cannot be read";
    return ExtractResult::kFailed;
  }
  if (!p.damage.why.empty()) {
    *reason = p.damage.why;
    return ExtractResult::kFailed;
  }
  return ReadMessage(ctx, m.get(), base, depth, '#', reason);
}

ExtractResult ReadMbox(ExtractContext& ctx, std::string_view bytes, const Extracted& base,
                       int depth, std::string* reason) {
  Parser p(bytes, GMIME_FORMAT_MBOX);
  int n = 0;
  while (!g_mime_parser_eos(p.parser.get())) {
    // OnParserWarning keeps an earlier text, so without this one damaged message would make the
    // following ones count as damaged too.
    p.damage.why.clear();
    GPtr<GMimeMessage> m(p.Next());
    if (!m) break;
    // Counted before the damage test, so a damaged message uses up its number as well.
    // MboxPartOriginal counts in the same way, and the two must agree or a part would open the
    // wrong message.
    ++n;
    Extracted mb = base;
    mb.part = JoinPart(base.part, std::to_string(n));
    mb.container = std::string(BaseNameOf(base.part));
    if (!p.damage.why.empty()) {
      ctx.failures->push_back({mb.part, p.damage.why});
      continue;
    }
    std::string why;
    ReadMessage(ctx, m.get(), mb, depth, '/', &why);
  }
  if (n == 0) {
    *reason = "mailbox without messages";
    return ExtractResult::kFailed;
  }
  return ExtractResult::kOk;
}

bool MailPartOriginal(std::string_view bytes, const std::string& part, std::string* out,
                      std::string* partName, std::string* mime, std::string* reason) {
  Parser p(bytes, GMIME_FORMAT_MESSAGE);
  GPtr<GMimeMessage> m(p.Next());
  if (!m) {
    *reason = "mail cannot be read";
    return false;
  }
  return AttachmentOriginal(m.get(), part, out, partName, mime, reason);
}

bool MboxPartOriginal(std::string_view bytes, const std::string& part, std::string* out,
                      std::string* partName, std::string* mime, std::string* reason) {
  const size_t slash = part.find('/');
  const std::string number = part.substr(0, slash);
  const long wanted = std::atol(number.c_str());
  // Converting back and comparing accepts just the plain spelling ReadMbox writes: "3" passes,
  // while "03", "+3" and "3x" are refused.
  if (wanted <= 0 || std::to_string(wanted) != number) {
    *reason = "no such message";
    return false;
  }
  Parser p(bytes, GMIME_FORMAT_MBOX);
  long n = 0;
  while (!g_mime_parser_eos(p.parser.get())) {
    GPtr<GMimeMessage> m(p.Next());
    if (!m) break;
    if (++n != wanted) continue;
    if (slash != std::string::npos) {
      return AttachmentOriginal(m.get(), part.substr(slash + 1), out, partName, mime, reason);
    }
    // The message as it is in the mailbox, without its "From " line.
    auto begin = static_cast<size_t>(g_mime_parser_get_mbox_marker_offset(p.parser.get()));
    auto end = static_cast<size_t>(g_mime_parser_tell(p.parser.get()));
    if (begin < end && end <= bytes.size()) {
      std::string_view raw = bytes.substr(begin, end - begin);
      size_t eol = raw.find('\n');
      *out = std::string(eol == std::string_view::npos ? raw : raw.substr(eol + 1));
    } else {
      *out = Owned(g_mime_object_to_string(GMIME_OBJECT(m.get()), nullptr));
    }
    *partName = "message-" + number + ".eml";
    *mime = "message/rfc822";
    return true;
  }
  *reason = "no such message";
  return false;
}

}  // namespace vdk
