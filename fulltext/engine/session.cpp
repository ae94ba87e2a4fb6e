// Sessions, search sessions, statuses and the message sink.
#include <cstring>

#include "internal.h"

namespace vdk {

VdkStatus FailNoSink(VdkStatus code) { return code; }

// Returns the code it was given, so a caller can report and leave in one statement, as in "return
// Fail(...)". The UTF-8 text is converted to the session's character map first. The converted
// string is a local, so the pointer handed to the sink is good only until the sink returns; a sink
// that keeps the message must copy it.
VdkStatus Fail(const Settings& settings, VdkStatus code, const std::string& utf8Text) {
  if (settings.sink != nullptr) {
    std::string text = settings.charmap.FromUtf8(utf8Text);
    VdkMessage message{text.c_str(), VDK_MSG_ERROR};
    settings.sink(settings.sinkContext, &message);
  }
  return code;
}

// Works as Fail does but sends a warning and returns nothing, for events that do not end the call.
void Notice(const Settings& settings, const std::string& utf8Text) {
  if (settings.sink == nullptr) return;
  std::string text = settings.charmap.FromUtf8(utf8Text);
  VdkMessage message{text.c_str(), VDK_MSG_WARNING};
  settings.sink(settings.sinkContext, &message);
}

// Checks a caller's argument block before its other fields are used. The first four bytes must be
// two 16-bit numbers, the size at offset 0 and the version at offset 2. They are copied out with
// memcpy because the real type behind the pointer is not known here. A null settings pointer is
// replaced by a default Settings.
VdkStatus CheckBlock(const Settings* settings, const void* block, size_t expected,
                     const char* name) {
  static const Settings kQuiet;
  const Settings& s = settings ? *settings : kQuiet;
  if (block == nullptr) return Fail(s, VDK_ERR_ARGUMENT, std::string(name) + ": no argument block");
  uint16_t size;
  uint16_t version;
  std::memcpy(&size, block, sizeof size);
  std::memcpy(&version, static_cast<const char*>(block) + 2, sizeof version);
  // The size comes before the version: a block of another size has another layout, and the message
  // about its size is the more useful one.
  if (size != expected) {
    return Fail(s, VDK_ERR_BLOCK_SIZE,
                std::string(name) + ": wrong block size " + std::to_string(size) + ", expected " +
                    std::to_string(expected));
  }
  if (version != VDK_VERSION) {
    return Fail(s, VDK_ERR_VERSION,
                std::string(name) + ": wrong interface version " + std::to_string(version) +
                    ", expected " + std::to_string(VDK_VERSION));
  }
  return VDK_OK;
}

// One step up is enough, since VdkSearchSessionNew accepts only a full session as parent and
// search sessions therefore never nest.
VdkSessionRec* RootSession(VdkSessionRec* s) { return s->parent ? s->parent : s; }

// Finds a field by its whole name, ignoring case, and gives its position in kFields or -1.
int FieldIndex(std::string_view name) {
  for (int k = 0; k < kFieldCount; ++k) {
    // The lengths are compared first because strncasecmp alone would accept a mere prefix of a
    // field name, and an empty name would match the first field.
    if (name.size() == std::strlen(kFields[k].name) &&
        strncasecmp(name.data(), kFields[k].name, name.size()) == 0) {
      return k;
    }
  }
  return -1;
}

// Keys of up to 200 bytes are used unchanged after the prefix. A longer one becomes "#", its first
// 150 bytes, "#" and 16 hex digits: a key of 300 bytes gives 168 bytes after the prefix. Changing
// the limits or the hash changes the terms made for long keys.
std::string KeyTerm(std::string_view key) {
  // Xapian terms hold at most 245 bytes; longer keys are named by a hash.
  if (key.size() <= 200) return std::string(kPrefixKey) + std::string(key);
  uint64_t h = 1469598103934665603ull;
  // The hash runs over the whole key, so long keys that differ only after byte 150 still get
  // different terms, barring a hash collision. Reading the bytes as unsigned keeps the result the
  // same whether plain char is signed or not.
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  char buf[32];
  snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return std::string(kPrefixKey) + "#" + std::string(key.substr(0, 150)) + "#" + buf;
}

// Goes through KeyTerm so that long file keys are shortened by the same rule, then swaps the key
// prefix for the file prefix.
std::string FileTerm(std::string_view fileKey) {
  return kPrefixFile + KeyTerm(fileKey).substr(std::strlen(kPrefixKey));
}

namespace {

// The stemmer for a locale name, or none.
bool StemmerFor(const std::string& locale, Xapian::Stem* stem, std::string* language) {
  // Lowercased byte by byte, so that "Deutsch" matches the alias "deutsch".
  std::string n;
  for (char c : locale) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const struct {
    const char* alias;
    const char* language;
  } kAliases[] = {
      {"deutsch", "german"},       {"francais", "french"},  {"espanol", "spanish"},
      {"italiano", "italian"},     {"nederlands", "dutch"}, {"svenska", "swedish"},
      {"norsk", "norwegian"},      {"dansk", "danish"},     {"suomi", "finnish"},
      {"portugues", "portuguese"}, {"magyar", "hungarian"}, {"turkce", "turkish"},
  };
  for (const auto& a : kAliases) {
    if (n == a.alias) n = a.language;
  }
  if (n.empty()) n = "english";
  // The first round tries the name as it stands, the second the name without its last letter.
  // Xapian::Stem throws for a language it does not know, which leads to the next round.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      *stem = Xapian::Stem(n);
      *language = n;
      // Xapian accepts "none" as a stemmer that changes nothing; it counts here as no stemming.
      return n != "none";
    } catch (const Xapian::Error&) {
    }
    // Locale names such as "englishx" carry a variant letter.
    if (n.size() > 1) n.pop_back();
  }
  *stem = Xapian::Stem();
  return false;
}

VdkSessionRec* AsSession(VdkSession s) {
  if (IsKind(s, Kind::kSession) || IsKind(s, Kind::kSearchSession)) return s;
  return nullptr;
}

// Both loops end only because freeing a stream or search also takes it out of the session's set. A
// change to FreeStreamRec or FreeSearchRec must keep that.
void FreeSearchSession(VdkSessionRec* ss) {
  while (!ss->streams.empty()) FreeStreamRec(*ss->streams.begin());
  while (!ss->searches.empty()) FreeSearchRec(*ss->searches.begin());
  ForgetHandle(ss);
  delete ss;
}

}  // namespace
}  // namespace vdk

using namespace vdk;

extern "C" {

const char* VdkStatusText(VdkStatus status) {
  switch (status) {
    case VDK_OK: return "success";
    case VDK_ERR_ARGUMENT: return "missing or bad argument";
    case VDK_ERR_BLOCK_SIZE: return "wrong argument block size";
    case VDK_ERR_VERSION: return "wrong interface version";
    case VDK_ERR_MEMORY: return "memory exhausted";
    case VDK_ERR_HANDLE: return "bad handle";
    case VDK_ERR_CHARMAP: return "unknown character map";
    case VDK_ERR_TEXT: return "text cannot be converted";
    case VDK_ERR_NOT_FOUND: return "collection path does not exist";
    case VDK_ERR_NOT_COLLECTION: return "not a collection";
    case VDK_ERR_EXISTS: return "path already exists";
    case VDK_ERR_LOCKED: return "collection is locked by another writer";
    case VDK_ERR_BUSY: return "collection is being indexed";
    case VDK_ERR_IO: return "input or output failed";
    case VDK_ERR_CHANGED: return "file changed since it was indexed";
    case VDK_ERR_QUERY: return "query cannot be parsed";
    case VDK_ERR_QUERY_RANGE: return "a range holds no date or size";
    case VDK_ERR_QUERY_TOO_LONG: return "query too long";
    case VDK_ERR_SORT: return "bad sort order";
    case VDK_ERR_NO_COLLECTION: return "no collection to search";
    case VDK_ERR_RANK: return "rank out of range";
    case VDK_ERR_DOC_ID: return "unknown document id";
    case VDK_ERR_STREAM_END: return "stream already ended";
    case VDK_ERR_DATABASE: return "collection failed";
    case VDK_ERR_INTERNAL: return "internal failure";
    default: return "unknown status";
  }
}

// Sets up the settings completely before the session record is made, so a rejected argument leaves
// *session null and no record behind. For the numeric limits zero keeps the default and a negative
// value is an error.
VdkStatus VdkSessionNew(VdkSession* session, const VdkSessionArg* arg) {
  if (session == nullptr) return VDK_ERR_ARGUMENT;
  *session = nullptr;
  // The sink is known only once the block is known to be whole.
  Settings quiet;
  if (arg != nullptr && arg->size == sizeof(VdkSessionArg) && arg->version == VDK_VERSION) {
    quiet.sink = arg->messageSink;
    quiet.sinkContext = arg->messageContext;
  }
  VDK_CHECK_BLOCK(&quiet, arg, VdkSessionArg);
  return Guard(&quiet, "VdkSessionNew", [&]() -> VdkStatus {
    auto settings = std::make_shared<Settings>();
    settings->sink = arg->messageSink;
    settings->sinkContext = arg->messageContext;
    std::string charmap = arg->charmap ? arg->charmap : "8859";
    if (!settings->charmap.Set(charmap)) {
      // Reported through quiet, because the new settings have no usable character map to convert
      // the message with.
      return Fail(quiet, VDK_ERR_CHARMAP,
                  "VdkSessionNew: unknown character map \"" + charmap + "\"");
    }
    settings->locale = arg->locale ? arg->locale : "english";
    settings->stemmed = StemmerFor(settings->locale, &settings->stemmer, &settings->stemLanguage);
    if (arg->dateIn && *arg->dateIn) {
      std::string d = arg->dateIn;
      for (char& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (d != "MDY" && d != "DMY" && d != "YMD") {
        return Fail(*settings, VDK_ERR_ARGUMENT,
                    "VdkSessionNew: DateIn must be MDY, DMY or YMD, not \"" + d + "\"");
      }
      settings->dateIn = d;
    }
    if (arg->dateTemplate && *arg->dateTemplate) settings->dateTemplate = arg->dateTemplate;
    if (arg->searchTimeLimitMs < 0 || arg->wildcardLimit < 0) {
      return Fail(*settings, VDK_ERR_ARGUMENT, "VdkSessionNew: negative search limit");
    }
    // Milliseconds become seconds; dividing by 1000.0 keeps the fraction, so 1500 gives 1.5.
    if (arg->searchTimeLimitMs > 0) settings->timeLimit = arg->searchTimeLimitMs / 1000.0;
    if (arg->wildcardLimit > 0) settings->wildcardLimit = static_cast<unsigned>(arg->wildcardLimit);
    if (arg->remoteTimeoutMs < 0 || arg->shardRetryMs < 0) {
      return Fail(*settings, VDK_ERR_ARGUMENT, "VdkSessionNew: negative remote shard time");
    }
    if (arg->remoteTimeoutMs > 0) settings->remoteTimeoutMs = arg->remoteTimeoutMs;
    if (arg->shardRetryMs > 0) settings->shardRetryMs = arg->shardRetryMs;
    if (arg->indexThreads < 0 || arg->extractSeconds < 0 || arg->extractMemoryMB < 0) {
      return Fail(*settings, VDK_ERR_ARGUMENT,
                  "VdkSessionNew: negative number of threads, seconds or megabytes");
    }
    if (arg->indexThreads > 0) settings->indexThreads = arg->indexThreads;
    if (arg->extractSeconds > 0) settings->extractSeconds = arg->extractSeconds;
    if (arg->extractMemoryMB > 0) settings->extractMemoryMB = arg->extractMemoryMB;
    auto* s = new VdkSessionRec;
    s->settings = std::move(settings);
    RememberHandle(s, Kind::kSession);
    *session = s;
    return VDK_OK;
  });
}

VdkStatus VdkSearchSessionNew(VdkSession session, VdkSession* searchSession,
                              const VdkSearchSessionArg* arg) {
  if (searchSession != nullptr) *searchSession = nullptr;
  // The handle is checked before the output pointer, as a message can be sent only through the
  // settings of a valid session.
  if (!IsKind(session, Kind::kSession)) return VDK_ERR_HANDLE;
  const Settings* settings = session->settings.get();
  if (searchSession == nullptr) {
    return Fail(*settings, VDK_ERR_ARGUMENT, "VdkSearchSessionNew: no place for the handle");
  }
  VDK_CHECK_BLOCK(settings, arg, VdkSearchSessionArg);
  return Guard(settings, "VdkSearchSessionNew", [&]() -> VdkStatus {
    auto* ss = new VdkSessionRec;
    // VdkSessionFree picks its path by this field, so it must agree with the kind given to
    // RememberHandle.
    ss->kind = Kind::kSearchSession;
    // A search session may search on a thread of its own while others do:
    // it has its own stemmer (a stemmer keeps state while it works) and
    // reads the collections through shards of its own (SearchShards).
    auto own = std::make_shared<Settings>(*session->settings);
    // Copying the settings also copies the sink and its context, so messages from a search session
    // reach the same sink, on whichever thread that session runs.
    if (own->stemmed) own->stemmer = Xapian::Stem(own->stemLanguage);
    ss->settings = std::move(own);
    ss->parent = session;
    session->searchSessions.push_back(ss);
    RememberHandle(ss, Kind::kSearchSession);
    *searchSession = ss;
    return VDK_OK;
  });
}

// Frees either kind of session. A full session takes its search sessions with it, then its
// collections, then itself, so their handles must not be used afterwards.
VdkStatus VdkSessionFree(VdkSession session) {
  VdkSessionRec* s = AsSession(session);
  if (s == nullptr) return VDK_ERR_HANDLE;
  try {
    if (s->kind == Kind::kSearchSession) {
      auto& list = s->parent->searchSessions;
      // Unlinked from the parent first; otherwise freeing the parent later would free this record
      // a second time.
      list.erase(std::remove(list.begin(), list.end(), s), list.end());
      FreeSearchSession(s);
      return VDK_OK;
    }
    // The list is left alone while it is walked, as FreeSearchSession does not unlink, and is
    // cleared afterwards.
    for (VdkSessionRec* ss : s->searchSessions) {
      ss->parent = nullptr;
      FreeSearchSession(ss);
    }
    s->searchSessions.clear();
    // Relies on CloseCollectionRec removing the collection from this list; without that the loop
    // would not end.
    while (!s->collections.empty()) {
      VdkCollectionRec* c = s->collections.back();
      CloseCollectionRec(c);
    }
    ForgetHandle(s);
    delete s;
    return VDK_OK;
  } catch (...) {
    // No exception may pass through the C interface, so a failure here becomes a status. No
    // message is sent, as the session may already be partly taken down.
    return VDK_ERR_INTERNAL;
  }
}

}  // extern "C"
