/* The full-text engine: collections, searches, result records and document
 * streams over Xapian, behind a C interface.
 *
 * Calling pattern. Every operation returns a VdkStatus: 0 for success, a
 * negative code for a failure (each failure has its own code, listed below,
 * and VdkStatusText names it). Before a failing operation returns, the
 * session's message sink (if one was registered) receives a text saying what
 * failed. Inputs travel in argument blocks: the caller zero-fills a block,
 * sets `size` to sizeof the block and `version` to VDK_VERSION, and fills
 * only the fields it uses. A block whose size or version is wrong is refused
 * with VDK_ERR_BLOCK_SIZE or VDK_ERR_VERSION. Results come back through
 * out-parameters: a handle, or a result record owned by the engine until the
 * caller releases it with the matching Vdk...Free call.
 *
 * Texts. Every text that crosses this interface (queries, sort
 * orders, keys, field values, hit terms, document text, messages) is
 * in the session's character map (VdkSessionArg.charmap); inside the
 * collections everything is UTF-8. Paths are bytes and are never converted.
 *
 * Handles and lifetime. A session owns everything made under it: its search
 * sessions, collections, searches and streams. Releasing a session
 * (VdkSessionFree) ends all of them; closing a collection first cancels its
 * running indexing job and waits for it to stop after its current document.
 * An indexing job handle stays valid until VdkIndexJobFree, even after its
 * collection was closed. Releasing a search session ends its searches and
 * streams. A search keeps working after a collection it covers
 * was closed. Result records stay valid until they are released, even when
 * the search they came from is released first. Every operation checks its
 * handle against the engine's set of live handles before it touches it, so
 * a null, made-up or released handle gives VDK_ERR_HANDLE; the one exception
 * is a released handle whose value the engine has since given to a new
 * handle of the same kind (memory is reused), which then names that new
 * handle. Result records are not checked: release each exactly once.
 *
 * Threads. One session, with everything made under it, is used by one thread
 * at a time, except that indexing jobs run on background threads of their
 * own. The message sink is called only on the calling thread, inside the
 * operation that fails. The collection event callback is called on the
 * indexing job's thread while a job runs (progress and bad-key events), so
 * whatever it touches must tolerate that.
 *
 * Collections. A collection is a Xapian database folder (or a Xapian stub
 * database file that combines several, remote ones included). Searching
 * opens it read-only; the indexing operations open it for writing, one writer
 * at a time. Every document has the fields listed by VdkCollectionGetInfo
 * (at least vdkvgwkey, source, date, title, size, mimetype), plus the virtual
 * fields "score", its relevance in per cent (0-100), "isodate", its date as
 * YYYY-MM-DD, "snippet", about 200 characters of its text around the best
 * hits with every hit between the bytes 0x02 and 0x03, and "duplicates",
 * how many documents of the same text a search folded into this one (a
 * search lists each text once). Documents are stemmed
 * when they are indexed, by the indexing session's Locale: search a
 * collection with the Locale it was indexed with.
 *
 * Shards. A collection path is a database folder, "tcp://HOST:PORT" (a
 * database served by xapian-tcpsrv), or a stub file whose lines are
 * "auto PATH" (relative to the stub's folder unless absolute) and
 * "remote HOST:PORT"; each database is a shard. A remote shard that cannot be
 * reached, at the open or during a search, is left out: searches run over
 * the shards that answer (VdkSearchInfo and VdkCollectionInfo name the
 * missing ones), the failure goes to the message sink as a warning, and the
 * shard is tried again by the first search after its back-off
 * (shardRetryMs); one that answers again is searched again. Indexing needs
 * every shard: a new document goes to the shard that a stable hash of its
 * key picks, so each file is always updated on the same shard while the
 * stub's list of shards stays the same.
 *
 * Queries. Words, "phrases", AND, OR, NOT, +word, -word, word* (wildcards),
 * field prefixes title:, author:, keywords:, source: (words of the file's
 * relative path), mimetype:text/html, and ranges date:A..B and size:A..B.
 * A date is a year, a month or a day: 2023, 2023-05, 2023-05-25, 25.5.2023,
 * or with slashes in the session's DateIn order; date:2023 alone is that
 * year. A size is bytes, or a number with k, M or G: size:10k..2M. Either
 * end of a range may be left out. A query of excluded words only
 * ("-word -other") matches the documents without them. Matching ignores case and
 * diacritics; among matches, documents that contain the query's words in the
 * form written rank first. Words are stemmed by the session's Locale when
 * Xapian has a stemmer for it; otherwise they are matched as written.
 *
 * Sort orders (SortSpec). Keys separated by commas or spaces, each a field name
 * optionally followed by "asc" or "desc": "date desc, title". Ascending is
 * the default, except for "score", which sorts descending by default and
 * cannot be sorted ascending. Without one, results come in order
 * of relevance.
 */
#ifndef RORARO_VDK_H
#define RORARO_VDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VDK_EXPORT __attribute__((visibility("default")))
#else
#define VDK_EXPORT
#endif

/* ------------------------------------------------------------------------ */
/* Statuses, versions, handles                                               */
/* ------------------------------------------------------------------------ */

typedef int16_t VdkStatus;

#define VDK_VERSION 624

enum {
  VDK_OK = 0,
  VDK_ERR_ARGUMENT = -1,        /* a required pointer or value is missing or out of range */
  VDK_ERR_BLOCK_SIZE = -2,      /* the block's size is not sizeof the block */
  VDK_ERR_VERSION = -3,         /* the block's version is not VDK_VERSION */
  VDK_ERR_MEMORY = -4,          /* memory exhausted */
  VDK_ERR_HANDLE = -5,          /* a handle of the wrong kind, or already released */
  VDK_ERR_CHARMAP = -10,        /* the character map is unknown to iconv */
  VDK_ERR_TEXT = -11,           /* a text cannot be converted from or to the character map */
  VDK_ERR_NOT_FOUND = -20,      /* the collection path does not exist */
  VDK_ERR_NOT_COLLECTION = -21, /* the path exists but holds no readable collection */
  VDK_ERR_EXISTS = -22,         /* creating: something already exists at the path */
  VDK_ERR_LOCKED = -23,         /* another writer holds the collection */
  VDK_ERR_BUSY = -24,           /* this collection already runs an indexing job */
  VDK_ERR_IO = -25,             /* a file or folder cannot be read or written */
  VDK_ERR_CHANGED = -26,        /* a document's file is no longer the file that was indexed */
  VDK_ERR_QUERY = -30,          /* the query cannot be parsed */
  VDK_ERR_QUERY_TOO_LONG = -31, /* the query is longer than VDK_QUERY_MAX bytes */
  VDK_ERR_SORT = -32,           /* the sort order cannot be used */
  VDK_ERR_NO_COLLECTION = -33,  /* a search over no open collection */
  VDK_ERR_QUERY_RANGE = -34,    /* a date: or size: range holds no date or size */
  VDK_ERR_RANK = -40,           /* a rank outside the search's result list */
  VDK_ERR_DOC_ID = -41,         /* a document id no search of this session gave */
  VDK_ERR_STREAM_END = -42,     /* reading a stream past its end element */
  VDK_ERR_DATABASE = -50,       /* the collection failed while it was read or written */
  VDK_ERR_INTERNAL = -99        /* anything else */
};

/* The longest query (and source query) accepted, in bytes. */
#define VDK_QUERY_MAX 8192

/* A static English text for a status ("unknown status" for others). */
VDK_EXPORT const char* VdkStatusText(VdkStatus status);

/* A static text naming this engine's version and the version of the search
   library it runs on, such as "1.0 (Xapian 1.4.22)". */
VDK_EXPORT const char* VdkEngineVersion(void);

typedef struct VdkSessionRec* VdkSession;       /* a session or a search session */
typedef struct VdkCollectionRec* VdkCollection; /* an open collection */
typedef struct VdkSearchRec* VdkSearch;         /* a search and its result list */
typedef struct VdkDocStreamRec* VdkDocStream;   /* a document being read */
typedef struct VdkIndexJobRec* VdkIndexJob;     /* a running indexing job */

/* A document of a search session: which collection and which document in
 * it. Valid as long as the search session that gave it. */
typedef uint64_t VdkDocId;

/* ------------------------------------------------------------------------ */
/* Callbacks                                                                 */
/* ------------------------------------------------------------------------ */

/* Message types of VdkMessage.type. */
enum {
  VDK_MSG_FATAL = 1,
  VDK_MSG_ERROR = 2, /* the failure of an operation */
  VDK_MSG_WARNING = 4,
  VDK_MSG_INFO = 8,
  VDK_MSG_STATUS = 16,
  VDK_MSG_VERBOSE = 32,
  VDK_MSG_DEBUG = 64
};

/* What the engine passes to the message sink; valid during the call only. */
typedef struct VdkMessage {
  const char* text; /* in the session's character map, no line end */
  int16_t type;     /* VDK_MSG_... */
} VdkMessage;

typedef void (*VdkMessageSink)(void* context, const VdkMessage* message);

/* Event flags of VdkCollectionEvent.flags. */
enum {
  VDK_EVENT_BAD_KEYS = 0x200, /* documents that could not be read or indexed */
  VDK_EVENT_PROGRESS = 0x400, /* progress of an indexing job */
  VDK_EVENT_JOB_END = 0x800,  /* an indexing job ended: status and reason say how */
  VDK_EVENT_ALL = 0xE00
};

/* Phases of a progress event, and of the end event. */
enum {
  VDK_PHASE_SCAN = 0,  /* listing the files of a round; value 0 */
  VDK_PHASE_INDEX = 1, /* indexing them; value in per mille of the round */
  VDK_PHASE_END = 2    /* the job's end (VDK_EVENT_JOB_END) */
};

/* Progress kinds of a progress event. */
enum {
  VDK_PROGRESS_VALUE = 1, /* progressValue is the new value */
  VDK_PROGRESS_ROUND = 2  /* the next round starts */
};

/* What the engine passes to the collection event callback; valid during the
 * call only. An indexing job runs one round for each folder it was given,
 * plus one round for the files given one by one; each round after the first
 * begins with a VDK_PROGRESS_ROUND event. Within a round, progress events of
 * kind VDK_PROGRESS_VALUE carry the per mille (0-1000) of the round's
 * documents handled; 1000 is sent once the round's changes are committed.
 * Bad-key events carry the keys (absolute paths) of documents that could
 * not be read or indexed. Every job ends with one VDK_EVENT_JOB_END event,
 * its last (phase VDK_PHASE_END, progressKind 0): status 0 when the job
 * did its work (or was cancelled), else the status VdkIndexJobWait returns
 * (a commit that failed on a full disk gives VDK_ERR_DATABASE), with the
 * reason in English; the batches committed before a failure stay. Hosts that
 * take every event with a bit of 0xC00 and phase 0 or 1 for progress see
 * the end event as no progress. */
typedef struct VdkCollectionEvent {
  VdkCollection collection; /* the collection concerned */
  uint16_t flags;           /* VDK_EVENT_PROGRESS or VDK_EVENT_BAD_KEYS */
  int32_t phase;            /* VDK_PHASE_... */
  int32_t progressKind;     /* VDK_PROGRESS_... */
  int16_t progressValue;    /* 0-1000 */
  uint16_t badKeyCount;
  const char* const* badKeys;    /* badKeyCount texts, in the character map */
  const char* const* badReasons; /* for each bad key, why it could not be read or
                                    indexed (in English); may be null */
  /* Of every event of a job: what it did so far. */
  int32_t indexed;    /* documents added or read again */
  int32_t unchanged;  /* documents left as they were */
  int32_t skipped;    /* files that are no document */
  int32_t failed;     /* files that could not be read or indexed */
  VdkStatus status;   /* of the end event: 0, or why the job stopped */
  const char* reason; /* of a failed job's end event, else null */
  int32_t linksOut;   /* links to files outside the folder given, left out */
  int32_t removed;    /* documents taken out (their files vanished) */
} VdkCollectionEvent;

/* Returns 0; other values are reserved. */
typedef int16_t (*VdkCollectionEventFn)(void* context, const VdkCollectionEvent* event);

/* ------------------------------------------------------------------------ */
/* Documents inside files                                                    */
/* ------------------------------------------------------------------------ */

typedef struct VdkDocPart {
  const char* file;  /* the file that holds the document (in the character map) */
  const char* bytes; /* the document's own bytes, decoded */
  int64_t size;
  const char* name; /* the file name it goes by ("notes.txt" of "MAIL#notes.txt") */
  const char* mime; /* its content type when known, else "" */
} VdkDocPart;

/* The bytes of a document of an open collection that is no file of its
 * own: a member of an archive, a message of a mailbox, an attachment of a
 * mail, the content of a compressed file; read from the file that holds
 * it. VDK_OK with *part set; VDK_OK with *part null when the key names a
 * plain file (send the file itself); VDK_ERR_NOT_FOUND when no open
 * collection holds the key; VDK_ERR_IO when the file cannot be read or no
 * longer holds the document. Release with VdkDocPartFree. */
VDK_EXPORT VdkStatus VdkDocPartRead(VdkSession searchSession, const char* key, VdkDocPart** part);
VDK_EXPORT void VdkDocPartFree(VdkDocPart* part);

/* ------------------------------------------------------------------------ */
/* Sessions                                                                  */
/* ------------------------------------------------------------------------ */

typedef struct VdkSessionArg {
  uint16_t size;
  uint16_t version;
  const char* common;         /* folder of common files; may be null (unused) */
  const char* dateIn;         /* "MDY", "DMY" or "YMD": dates in queries; null: MDY */
  const char* dateTemplate;   /* how field "date" is written, e.g. "${m0}/${d0}/${yyyy}";
                                 null: "${yyyy}-${mm}-${dd}" */
  VdkMessageSink messageSink; /* may be null */
  void* messageContext;
  const char* charmap;       /* "utf8", "8859" (ISO-8859-1), "8859-2", "1250", "852", or any
                                iconv name; null: "8859" */
  const char* locale;        /* stemming language ("english", "german", "czech", ...); a
                                language without a stemmer searches unstemmed; null: english */
  uint16_t sessionMode;      /* accepted and ignored */
  int32_t searchTimeLimitMs; /* a search's match stops after this many milliseconds
                                and the search is cut short (VdkSearchInfo); 0: 2000 */
  int32_t wildcardLimit;     /* a wildcard expands to at most this many of its most
                                frequent terms; 0: 1000 */
  int32_t remoteTimeoutMs;   /* connecting to a remote shard, and each answer of one,
                                may take this long; 0: 10000 */
  int32_t shardRetryMs;      /* a shard that failed is left out of searches this long,
                                doubled with each failed retry up to 16 times; 0: 10000 */
  int32_t indexThreads;      /* threads an indexing job reads files with, unless its
                                VdkIndexArg names a number; 0: one per core */
  int32_t extractSeconds;    /* the reading of one file may take this long; 0: 30 */
  int32_t extractMemoryMB;   /* and use this much memory; 0: 512 */
} VdkSessionArg;

VDK_EXPORT VdkStatus VdkSessionNew(VdkSession* session, const VdkSessionArg* arg);

typedef struct VdkSearchSessionArg {
  uint16_t size;
  uint16_t version;
} VdkSearchSessionArg;

/* A search session shares the session's collections and settings. The
   searches of one search session (its searches, streams and document reads)
   are used by one thread at a time; two search sessions may be used by two
   threads at once, and collection information, originals and document
   parts asked for beside them: each search session reads the collections
   through databases of its own. Opening and closing collections must not
   overlap with any other call. */
VDK_EXPORT VdkStatus VdkSearchSessionNew(VdkSession session, VdkSession* searchSession,
                                         const VdkSearchSessionArg* arg);

/* Releases a search session, or a session with everything made under it. */
VDK_EXPORT VdkStatus VdkSessionFree(VdkSession session);

/* ------------------------------------------------------------------------ */
/* Collections                                                               */
/* ------------------------------------------------------------------------ */

typedef struct VdkCollectionOpenArg {
  uint16_t size;
  uint16_t version;
  const char* path;                   /* the collection's folder, stub file or
                                         tcp://HOST:PORT (see "Shards" above) */
  uint16_t openMode;                  /* accepted and ignored */
  VdkCollectionEventFn eventCallback; /* may be null */
  void* eventContext;
  uint16_t eventMask; /* which VDK_EVENT_... flags reach the callback; 0: all */
} VdkCollectionOpenArg;

/* Opens a collection of `session` for searching. A session may open the same
 * path more than once; each open gives its own handle. */
VDK_EXPORT VdkStatus VdkCollectionOpen(VdkSession session, VdkCollection* collection,
                                       const VdkCollectionOpenArg* arg);

/* Closes the collection: a running indexing job is cancelled and waited for
 * (its committed batches stay). Searches that cover it keep working. */
VDK_EXPORT VdkStatus VdkCollectionClose(VdkCollection collection);

typedef struct VdkCollectionInfoArg {
  uint16_t size;
  uint16_t version;
  int32_t infoLevel; /* accepted and ignored (callers pass 11) */
} VdkCollectionInfoArg;

typedef struct VdkFieldDesc {
  int32_t type; /* VDK_FIELD_TEXT, VDK_FIELD_NUMBER or VDK_FIELD_DATE */
  const char* name;
} VdkFieldDesc;

enum { VDK_FIELD_TEXT = 0, VDK_FIELD_NUMBER = 1, VDK_FIELD_DATE = 2 };

typedef struct VdkCollectionInfo {
  uint16_t fieldCount;
  const VdkFieldDesc* fields;
  uint32_t documentCount; /* in the shards that answer */
  const char* path;
  uint16_t shardCount;       /* databases of the collection */
  uint16_t shardsAnswered;   /* of those, the ones that answer now */
  const char* missingShards; /* names of the others, space-separated; "" when none */
  int64_t lastIndexed;       /* newest commit of the shards that answer, seconds since
                                1970 UTC; 0 when none tells */
} VdkCollectionInfo;

VDK_EXPORT VdkStatus VdkCollectionGetInfo(VdkCollection collection, const VdkCollectionInfoArg* arg,
                                          VdkCollectionInfo** info);
VDK_EXPORT void VdkCollectionInfoFree(VdkCollectionInfo* info);

/* ------------------------------------------------------------------------ */
/* Searches                                                                  */
/* ------------------------------------------------------------------------ */

typedef struct VdkSearchArg {
  uint16_t size;
  uint16_t version;
  const char* sourceQuery;  /* a filter: restricts without changing scores; may be null */
  const char* query;        /* may be null: every document matches */
  int32_t maxDocs;          /* at most this many results; -1 or 0: no limit */
  const char* sortSpec;     /* may be null: by relevance */
  uint16_t collectionCount; /* 0: every collection open in the session */
  const VdkCollection* collections;
  uint16_t keyCount;       /* 0: no key restriction */
  const char* const* keys; /* only documents with one of these keys */
  int32_t keyMode;         /* accepted and ignored (callers pass 1) */
  int32_t keyField;        /* accepted and ignored (callers pass 11) */
  int32_t minScore;        /* only results scoring at least this per cent */
  int32_t anyWords;        /* 0: words with no operator between them must all match;
                              1: any of them is enough (both rank by relevance) */
  const char* similarTo;   /* may be null; else the key of a document: the search is for
                              documents like it (the most significant words of its text),
                              without it and its copies, and `query` is not used */
} VdkSearchArg;

VDK_EXPORT VdkStatus VdkSearchNew(VdkSession searchSession, VdkSearch* search,
                                  const VdkSearchArg* arg);
VDK_EXPORT VdkStatus VdkSearchFree(VdkSearch search);

typedef struct VdkSearchInfoArg {
  uint16_t size;
  uint16_t version;
  int32_t infoLevel; /* accepted and ignored (callers pass 11) */
} VdkSearchInfoArg;

typedef struct VdkSearchInfo {
  int32_t merged;            /* documents that match the query and the filters */
  int32_t retrieved;         /* of those, the ones in the result list (minScore, maxDocs); ranks
                                0 .. retrieved-1 */
  int32_t processed;         /* documents in the searched collections */
  int32_t exact;             /* 1 when the counts are exact, 0 when they are estimates */
  int32_t cutShort;          /* 1 when the time limit stopped the match: the result list holds
                                the best of the documents the match reached (at most 1000), and
                                merged is an estimate */
  const char* suggestion;    /* the query with misspelt words replaced by the words of the
                                collections' spelling data they most likely mean (folded,
                                in the character map); "" when every word is known */
  int32_t shardCount;        /* databases of the searched collections */
  int32_t shardsAnswered;    /* of those, the ones the search covers */
  const char* missingShards; /* names of the others, space-separated; "" when none */
  int32_t stale;             /* 1 when a shard the search covers has stopped answering
                                since: make the search again to list the others */
} VdkSearchInfo;

VDK_EXPORT VdkStatus VdkSearchGetInfo(VdkSearch search, const VdkSearchInfoArg* arg,
                                      VdkSearchInfo** info);
VDK_EXPORT void VdkSearchInfoFree(VdkSearchInfo* info);

typedef struct VdkFacetArg {
  uint16_t size;
  uint16_t version;
  int64_t now; /* the time the ages count back from, seconds since 1970; 0: now */
} VdkFacetArg;

/* One count of a search's results. `facet` is "collection" (value and
 * filter: the collection's path), "type" (value: a MIME type, filter:
 * "mimetype:" and the type) or "date" (value "week", "month" or "year" for
 * the results changed in the last 7, 31 or 365 days, each including the
 * shorter ones, or "older"; filter: the date: range of the query language
 * that selects them). A filter is query text: given as the source query of
 * a new search it narrows the results to those counted. */
typedef struct VdkFacetCount {
  const char* facet;
  const char* value;  /* in the character map */
  const char* filter; /* in the character map */
  int32_t count;
} VdkFacetCount;

/* The counts by collection (in the search's order), by type (most frequent
 * first) and by date (newest first); facet values without results are left
 * out. Equal texts count once, as the result list shows them. */
typedef struct VdkFacets {
  int32_t count;
  const VdkFacetCount* counts;
} VdkFacets;

VDK_EXPORT VdkStatus VdkSearchGetFacets(VdkSearch search, const VdkFacetArg* arg,
                                        VdkFacets** facets);
VDK_EXPORT void VdkFacetsFree(VdkFacets* facets);

/* The document at `rank` (from 0). `score` (may be null) receives its score
 * in per cent. */
VDK_EXPORT VdkStatus VdkSearchNthToDocId(VdkSearch search, int32_t rank, VdkDocId* docId,
                                         int32_t* score);

/* ------------------------------------------------------------------------ */
/* Results                                                                   */
/* ------------------------------------------------------------------------ */

typedef struct VdkHighlightArg {
  uint16_t size;
  uint16_t version;
  int32_t mode; /* accepted and ignored (callers pass 3) */
  VdkSearch search;
  int32_t rank;
} VdkHighlightArg;

typedef struct VdkHitTerm {
  struct VdkHitTerm* next; /* null ends the list */
  const char* text;
} VdkHitTerm;

/* The words of the document text that match the query, each once (whatever
 * its case and diacritics), in the order of their first appearance anywhere
 * in the text, as written where it first appears. A word that first appears
 * past the first 64 kilobytes of the text is given in lower case (with its
 * diacritics as written): the engine finds hits through the document's
 * terms and reads no more of the text than that. */
typedef struct VdkHighlight {
  int32_t count;
  VdkHitTerm* first; /* null when there are none */
} VdkHighlight;

VDK_EXPORT VdkStatus VdkHighlightRead(VdkSession searchSession, const VdkHighlightArg* arg,
                                      VdkHighlight** highlight);
VDK_EXPORT void VdkHighlightFree(VdkHighlight* highlight);

typedef struct VdkDocReadArg {
  uint16_t size;
  uint16_t version;
  VdkSearch search;
  int32_t firstRank;
  int32_t rankCount; /* 0 gives an empty batch */
  uint16_t fieldCount;
  const char* const* fieldNames; /* null-terminated; fieldCount names are used */
} VdkDocReadArg;

/* values[j * fieldCount + k] is field k of the document of rank firstRank + j:
 * a text, "" for a field the document does not have. Ranks at or past the
 * search's retrieved count are refused (VDK_ERR_RANK). When counts are
 * estimates (VdkSearchInfo.exact 0) the list may end before retrieved: the
 * batch then stops at the last document that exists (docCount below
 * rankCount, possibly 0) and the search's retrieved count shrinks to the
 * end of the list. */
typedef struct VdkDocBatch {
  int32_t docCount;
  const char* const* values;
  uint16_t fieldCount;
} VdkDocBatch;

VDK_EXPORT VdkStatus VdkDocReadBatch(VdkSession searchSession, const VdkDocReadArg* arg,
                                     VdkDocBatch** batch);
VDK_EXPORT void VdkDocBatchFree(VdkDocBatch* batch);

typedef struct VdkDocMapArg {
  uint16_t size;
  uint16_t version;
  VdkDocId docId;
} VdkDocMapArg;

/* `collection` is the handle the document's collection was opened with; it
 * may have been closed since (the handle is then only a value to compare). */
typedef struct VdkDocMapRecord {
  VdkCollection collection;
  uint32_t docNumber; /* the document's number inside its collection */
} VdkDocMapRecord;

VDK_EXPORT VdkStatus VdkDocMap(VdkSession searchSession, const VdkDocMapArg* arg,
                               VdkDocMapRecord** map);
VDK_EXPORT void VdkDocMapFree(VdkDocMapRecord* map);

/* ------------------------------------------------------------------------ */
/* Document streams                                                          */
/* ------------------------------------------------------------------------ */

typedef struct VdkDocStreamArg {
  uint16_t size;
  uint16_t version;
  int32_t markHits; /* 1: hit elements for the words that match the query */
  VdkSearch search;
  int32_t rank;
  int32_t hitMode; /* accepted and ignored (callers pass 11 with markHits) */
} VdkDocStreamArg;

VDK_EXPORT VdkStatus VdkDocStreamNew(VdkSession searchSession, VdkDocStream* stream,
                                     const VdkDocStreamArg* arg);
VDK_EXPORT VdkStatus VdkDocStreamFree(VdkDocStream stream);

typedef struct VdkDocStreamReadArg {
  uint16_t size;
  uint16_t version;
} VdkDocStreamReadArg;

/* Element kinds. */
enum {
  VDK_ELEM_TEXT = 257,  /* text: a zero-terminated text */
  VDK_ELEM_BYTES = 258, /* counted bytes: length and bytes (this engine sends none) */
  VDK_ELEM_HIT = 313,   /* hit: the zero-terminated text of one hit */
  VDK_ELEM_END = -1     /* end of the document */
};

typedef struct VdkStreamElement {
  const char* text; /* text and hit elements */
  int16_t kind;     /* VDK_ELEM_... */
  int32_t length;   /* counted bytes */
  const char* bytes;
} VdkStreamElement;

/* One chunk of the document, in order. The last chunk ends with the end
 * element; reading after it gives VDK_ERR_STREAM_END. Joining the texts of
 * all text and hit elements gives the stored document text. */
typedef struct VdkStreamChunk {
  int32_t count;
  VdkStreamElement* const* elements;
} VdkStreamChunk;

VDK_EXPORT VdkStatus VdkDocStreamRead(VdkDocStream stream, const VdkDocStreamReadArg* arg,
                                      VdkStreamChunk** chunk);
VDK_EXPORT void VdkStreamChunkFree(VdkStreamChunk* chunk);

/* ------------------------------------------------------------------------ */
/* Indexing (the engine's own operations; the indexer and modules use them)  */
/* ------------------------------------------------------------------------ */

typedef struct VdkCollectionCreateArg {
  uint16_t size;
  uint16_t version;
  const char* path;     /* a folder that must not exist yet (or be empty) */
  int32_t keepExisting; /* 1: a collection already at `path` is kept (VDK_OK) */
} VdkCollectionCreateArg;

/* Creates an empty collection at `path`; open it with VdkCollectionOpen.
 * The collection is built beside `path` and renamed into place once its
 * first commit is on disk, so a kill leaves either nothing or a whole empty
 * collection at `path`. Creating also mends what interrupted runs left, each
 * with a warning through the message sink: the unfinished folders of
 * creations whose process has ended are removed; a folder at `path` that
 * holds only the tables of a first commit cut short (no revision was ever
 * committed) is made anew; and when nothing is at `path` but "<path>.old"
 * holds a collection (the old tables of an earlier version's interrupted
 * compaction), that collection is renamed back and kept (VDK_OK). */
VDK_EXPORT VdkStatus VdkCollectionCreate(VdkSession session, const VdkCollectionCreateArg* arg);

typedef struct VdkCollectionCompactArg {
  uint16_t size;
  uint16_t version;
  const char* path; /* a collection folder that no one writes */
} VdkCollectionCompactArg;

/* Rewrites the collection at `path` into compact tables (about half the
 * size after a fresh index) and puts it in place of the old one; open
 * handles keep reading the old files until they are closed. The collection
 * is locked for writing meanwhile (VDK_ERR_LOCKED when another writer holds
 * it). The copy is written to "<path>.compacting" and exchanged with the
 * collection in one step, so a kill at any moment leaves a whole collection
 * at `path`; what it leaves at "<path>.compacting" is removed (with a
 * warning) by the next compaction or indexing job. On failure the old
 * collection stays as it was; a file system that cannot exchange two
 * folders in one step gives VDK_ERR_IO and no compaction. */
VDK_EXPORT VdkStatus VdkCollectionCompact(VdkSession session, const VdkCollectionCompactArg* arg);

enum {
  VDK_INDEX_NO_REMOVE = 1, /* keep documents whose files vanished */
  VDK_INDEX_FORCE = 2      /* re-index unchanged files too */
};

typedef struct VdkIndexArg {
  uint16_t size;
  uint16_t version;
  uint16_t pathCount;
  const char* const* paths; /* folders (indexed recursively) and files */
  int32_t flags;            /* VDK_INDEX_... */
  int32_t batchSize;        /* documents per commit at most; 0: sized by the postings */
  int32_t threads;          /* threads reading and extracting files; 0: the session's */
  int32_t extractSeconds;   /* the reading of one file may take this long; 0: the session's */
  int32_t extractMemoryMB;  /* and use this much memory; 0: the session's */
  int32_t writers;          /* writers adding documents: 1 the collection's alone; N up to N
                               part writers when a run adds many documents (see below); 0:
                               one per two threads, up to 8, for runs of 1,000 files or more */
} VdkIndexArg;

/* Starts indexing the paths into `collection` on a background thread and
 * returns at once. Each file's key is its absolute path; its field "source"
 * is its path relative to the folder given (or its name, for a file given
 * alone). Links to folders are not followed; a link to a file is indexed
 * (under the link's path) only when the file's real path lies inside the
 * real path of the folder given: the others are left out and counted
 * (linksOut). The collection keeps the real paths of the folders and files
 * it was given, and each document the device, inode and size of its file,
 * for VdkOriginalOpen. Files that did not change since they were last indexed (same size
 * and modification time) are skipped, and documents under a given folder
 * whose files vanished are removed. Changes are committed in batches that
 * end once their postings reach a budget growing with the collection (at
 * most 2^18 postings and 8192 documents) or at `batchSize`
 * documents; each commit is atomic, so a kill loses at most the current
 * batch. Into a collection that holds documents every commit is written
 * through to the disk. Into an empty one the batches are not waited for;
 * the job's last commit is, before the job ends (VDK_ERR_IO when that
 * fails): a system crash during such a first run may leave a collection to
 * be made anew. Files that cannot be read or indexed are reported as bad
 * keys through the collection's event callback and indexing goes on. A
 * file may hold several documents (the messages of a mailbox, the members
 * of an archive, the attachments of a mail): each has the file's key with
 * "#" and its place in the file as its key.
 *
 * A round that adds the documents of many new files to a local collection
 * folder (a tenth of what the collection will hold or more) writes them
 * with several writers, each into a part database inside the collection
 * folder, while the collection's own writer keeps the lock and writes the
 * changes of files it held. At the end of the run (also a cancelled one)
 * the parts are merged into the collection, which is then compacted
 * (report.compacted). Searches see the parts' documents once merged. A
 * crash or kill before keeps what the collection's writer committed, and
 * the parts what they committed (whole files); the next run merges those
 * in before it reads a file.
 *
 * With `job` null the job runs detached: the collection releases it when it
 * ends or when the collection is closed. Otherwise the caller waits for it
 * with VdkIndexJobWait and releases it with VdkIndexJobFree. A second job on
 * the same collection while one runs gives VDK_ERR_BUSY; another process
 * writing the collection gives VDK_ERR_LOCKED (reported by the job: see
 * VdkIndexReport.status). */
VDK_EXPORT VdkStatus VdkIndexStart(VdkCollection collection, const VdkIndexArg* arg,
                                   VdkIndexJob* job);

typedef struct VdkIndexFailure {
  const char* key;    /* in the character map */
  const char* reason; /* in English */
} VdkIndexFailure;

typedef struct VdkIndexReport {
  VdkStatus status; /* 0, or why the job stopped before its end */
  int32_t added;
  int32_t updated;
  int32_t removed;
  int32_t unchanged;
  int32_t failed;
  int32_t skipped; /* files of a folder that are no document (binary files) */
  double seconds;
  int32_t failureCount;
  const VdkIndexFailure* failures;
  int32_t cancelled; /* 1 when VdkIndexJobCancel or a close stopped it */
  int32_t linksOut;  /* links under a folder that lead out of it: left out */
  int32_t compacted; /* 1 when the run merged part writers: the collection is compacted */
} VdkIndexReport;

/* Waits until the job has ended; `report` (may be null) receives what it
 * did, valid until the job is released. Returns the job's status. */
VDK_EXPORT VdkStatus VdkIndexJobWait(VdkIndexJob job, const VdkIndexReport** report);
/* Asks the job to stop after the current document; committed work stays. */
VDK_EXPORT VdkStatus VdkIndexJobCancel(VdkIndexJob job);
/* 1 while the job runs, 0 once it has ended. */
VDK_EXPORT int VdkIndexJobRunning(VdkIndexJob job);
/* Cancels and waits for a running job, then releases it. */
VDK_EXPORT void VdkIndexJobFree(VdkIndexJob job);

/* ------------------------------------------------------------------------ */
/* Originals                                                                 */
/* ------------------------------------------------------------------------ */

typedef struct VdkOriginalArg {
  uint16_t size;
  uint16_t version;
  const char* key; /* a document key, in the character map */
} VdkOriginalArg;

/* Opens the file of the document `key` of the session's open collections
 * for reading, when it is still the file that was indexed: its real path
 * (links resolved, then opened without following a link) lies inside a
 * folder or file the collection was indexed from, and its device, inode and
 * size are those the document recorded. *fd receives the descriptor (the
 * caller closes it). VDK_ERR_NOT_FOUND when no open collection holds the
 * key; VDK_ERR_CHANGED when the file at its path is gone or is not the one
 * indexed (moved, replaced, changed, or a link out). For a
 * collection indexed before it kept those facts: a document without its
 * file's device and inode needs only the size to match, and a collection
 * without its folders needs the key to be the real path itself (no link on
 * the way). Nothing goes to the message sink. */
VDK_EXPORT VdkStatus VdkOriginalOpen(VdkSession searchSession, const VdkOriginalArg* arg, int* fd);

/* ------------------------------------------------------------------------ */
/* Watching                                                                  */
/* ------------------------------------------------------------------------ */

/* A watched collection is kept current by the engine: a thread of its own
 * holds the collection's writer and follows the folders it was indexed
 * from (every indexing run records its folders with the collection) and
 * those given here, with the system's change notices. A new, changed,
 * renamed or deleted file or folder is indexed or removed once it has been
 * quiet for `quietMs`, in small committed batches. Before it follows the
 * notices it brings the collection up to date with a run over each folder.
 * Where notices cannot be had (the limit of watched folders is reached,
 * the queue of notices overflowed) its folders are rescanned every
 * `pollMs` instead, said once as a warning. A folder that vanishes is
 * reported and its documents are kept until it is back. A watch that
 * starts while an indexing job of the collection runs begins when the job
 * has ended; another process writing the collection delays it. */
typedef struct VdkWatchArg {
  uint16_t size;
  uint16_t version;
  uint16_t pathCount;       /* folders to follow besides the recorded ones; recorded too */
  const char* const* paths; /* may be null when pathCount is 0 */
  int32_t quietMs;          /* 0: 500 */
  int32_t pollMs;           /* 0: 60000 */
  int32_t watchLimit;       /* folders followed by notices at most; 0: as the system allows */
  int32_t batchSize;        /* documents per commit at most; 0: sized by the postings */
  const char* program;      /* named to another writer that finds the collection held */
} VdkWatchArg;

/* Starts watching. VDK_ERR_BUSY when the collection is watched already.
 * The watch is the collection's one writer: a detached indexing job
 * (VdkIndexStart without a job handle) is given to the watch, which runs
 * it with a job's events and follows its folders from then on; one with a
 * job handle is refused with VDK_ERR_BUSY. Closing the collection ends its
 * watch. */
VDK_EXPORT VdkStatus VdkWatchStart(VdkCollection collection, const VdkWatchArg* arg);
/* Ends the watch and waits for its thread; what it committed stays. */
VDK_EXPORT VdkStatus VdkWatchStop(VdkCollection collection);

typedef struct VdkWatchInfo {
  int32_t watched;    /* 1 while the collection is watched */
  int32_t folders;    /* folders followed */
  int32_t polling;    /* 1: rescanned every pollMs (no notices) */
  int32_t changes;    /* documents added, updated or removed by the watch */
  int64_t lastChange; /* when the watch last changed a document, seconds since 1970; 0: never */
} VdkWatchInfo;
/* Fills *info; a collection that is not watched gives zeros. */
VDK_EXPORT VdkStatus VdkWatchGetInfo(VdkCollection collection, VdkWatchInfo* info);

/* Whether a running process keeps the collection at `path` current by
 * watching it: *pid receives its process id (0: none), program (size
 * bytes, may be null) the program it named. */
VDK_EXPORT VdkStatus VdkCollectionWatcher(const char* path, int64_t* pid, char* program,
                                          size_t size);

#ifdef __cplusplus
}

#include <memory>

/* For C++ callers: a zero-filled argument block with its size and version
 * set, ready for the fields the call uses. */
template <class T>
inline T VdkBlock() {
  T block{};
  block.size = sizeof(T);
  block.version = VDK_VERSION;
  return block;
}

/* For C++ callers: owning pointers that release a handle or a result record
 * with its Vdk...Free (or close) call when they go out of scope. Take a
 * handle from an out-parameter with reset(), e.g.
 *   VdkSession raw = nullptr;
 *   VdkStatus st = VdkSessionNew(&raw, &arg);
 *   VdkSessionPtr session(raw);
 * A session ends what was made under it: release owning pointers of its
 * collections, searches and streams before the session's own (declare the
 * session first). One that is released later is refused as a released handle
 * and does nothing. */
template <auto Release>
struct VdkReleaser {
  template <class T>
  void operator()(T* p) const {
    if (p != nullptr) Release(p);
  }
};

using VdkSessionPtr = std::unique_ptr<VdkSessionRec, VdkReleaser<VdkSessionFree>>;
using VdkCollectionPtr = std::unique_ptr<VdkCollectionRec, VdkReleaser<VdkCollectionClose>>;
using VdkSearchPtr = std::unique_ptr<VdkSearchRec, VdkReleaser<VdkSearchFree>>;
using VdkDocStreamPtr = std::unique_ptr<VdkDocStreamRec, VdkReleaser<VdkDocStreamFree>>;
using VdkIndexJobPtr = std::unique_ptr<VdkIndexJobRec, VdkReleaser<VdkIndexJobFree>>;
using VdkCollectionInfoPtr = std::unique_ptr<VdkCollectionInfo, VdkReleaser<VdkCollectionInfoFree>>;
using VdkSearchInfoPtr = std::unique_ptr<VdkSearchInfo, VdkReleaser<VdkSearchInfoFree>>;
using VdkHighlightPtr = std::unique_ptr<VdkHighlight, VdkReleaser<VdkHighlightFree>>;
using VdkDocBatchPtr = std::unique_ptr<VdkDocBatch, VdkReleaser<VdkDocBatchFree>>;
using VdkDocMapPtr = std::unique_ptr<VdkDocMapRecord, VdkReleaser<VdkDocMapFree>>;
using VdkStreamChunkPtr = std::unique_ptr<VdkStreamChunk, VdkReleaser<VdkStreamChunkFree>>;
using VdkFacetsPtr = std::unique_ptr<VdkFacets, VdkReleaser<VdkFacetsFree>>;
#endif

#endif /* RORARO_VDK_H */
