// Collections: create, open, close and information.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "collection_files.h"
#include "facet_table.h"
#include "internal.h"
#include "shards.h"

namespace vdk {
namespace {

// Creates, compacts, opens, closes and describes collections. Creating and compacting both build a
// complete database in a folder beside the target, flush it to disk and only then put it in place
// with one rename or exchange. Creation stores the field names in the database's metadata; opening
// reads them back into a CollectionState together with the shards, and the handle keeps that
// state. The information call reads the state under its lock and hands out a record that owns all
// it points to.
std::vector<std::string> SplitSpaces(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    // Runs of spaces give no empty names: " a  b " yields "a" and "b", and after the last space j
    // equals i, so nothing is added.
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// Joins the names in kFields with single spaces, the form SplitSpaces takes apart again. A field
// name with a space in it would come back as two fields.
std::string DefaultFieldList() {
  std::string list;
  for (const auto& f : kFields) {
    if (!list.empty()) list += ' ';
    list += f.name;
  }
  return list;
}

// False also for a folder that cannot be opened, so VdkCollectionCreate treats it as occupied and
// does not replace it.
bool IsEmptyFolder(const char* path) {
  DIR* d = opendir(path);
  if (d == nullptr) return false;
  bool empty = true;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(d);
  return empty;
}

// Any Xapian error counts as "no", whether the path is no database or one that cannot be read;
// keepExisting therefore accepts only a collection that really opens.
bool IsCollection(const std::string& path) {
  try {
    Xapian::Database(path).get_doccount();
    return true;
  } catch (const Xapian::Error&) {
    return false;
  }
}

// Compaction reports each table it starts on; each is a step a test can
// stop the process at.
class StepCompactor : public Xapian::Compactor {
 public:
  void set_status(const std::string&, const std::string&) override { ExitAtStep("compact-table"); }
};

// Removes the old tables file by file (a step after the first) and then
// their folder.
void RemoveOldTables(const std::string& folder) {
  // Errors land in ec and are dropped: the compacted collection is already in place, and what
  // stays behind is removed by the next compaction.
  std::error_code ec;
  bool first = true;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
    if (first) ExitAtStep("compact-removing");
    first = false;
  }
  std::filesystem::remove_all(folder, ec);
}

// pub must stay the first member, because VdkCollectionInfoFree casts its address back to the
// whole record. The other members own the memory that pub's pointers lead to, so all of it lives
// and is freed together.
struct InfoRecord {
  VdkCollectionInfo pub{};
  std::vector<VdkFieldDesc> descs;
  std::vector<std::string> names;
  std::string path;
  std::string missing;
};

// The field names a collection keeps in its metadata, from the first shard
// that answers.
std::string FieldMetadata(ShardSet& shards) {
  for (size_t i = 0; i < shards.size(); ++i) {
    if (!shards.Up(i)) continue;
    std::string fields = shards.Db(i).get_metadata(kMetaFields);
    if (!fields.empty()) return fields;
  }
  // An empty result makes VdkCollectionOpen fall back to DefaultFieldList.
  return std::string();
}

}  // namespace

// Ends the watch and the job before the record is unlinked and deleted, since both belong to it.
// The pointer is dead once this returns.
void CloseCollectionRec(VdkCollectionRec* c) {
  StopWatch(c);
  if (c->job) CancelAndJoin(c->job.get());
  c->job.reset();
  if (c->session != nullptr) {
    auto& list = c->session->collections;
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
  }
  ForgetHandle(c);
  delete c;
}

}  // namespace vdk

using namespace vdk;

extern "C" {

VdkStatus VdkCollectionCreate(VdkSession session, const VdkCollectionCreateArg* arg) {
  if (!IsKind(session, Kind::kSession) && !IsKind(session, Kind::kSearchSession)) {
    return VDK_ERR_HANDLE;
  }
  const Settings& settings = *session->settings;
  VDK_CHECK_BLOCK(&settings, arg, VdkCollectionCreateArg);
  if (arg->path == nullptr || *arg->path == 0) {
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkCollectionCreate: no collection path");
  }
  if (IsRemoteForm(arg->path)) {
    return Fail(settings, VDK_ERR_ARGUMENT,
                std::string("VdkCollectionCreate: ") + arg->path +
                    " is a remote database: its server (xapian-tcpsrv --writable) makes it");
  }
  // The sibling folders are named by appending to the path. With "/data/news/" the temporary
  // folder would land inside the collection; trimmed, it becomes "/data/news.creating.42" for
  // process 42.
  std::string path = TrimCollectionPath(arg->path);
  return Guard(&settings, "VdkCollectionCreate", [&]() -> VdkStatus {
    RemoveCreationLeftovers(settings, path);
    // Comes before the check for an existing path: a collection brought back from "<path>.old" is
    // a success even when keepExisting is not set.
    if (RecoverMovedAside(settings, path)) return VDK_OK;
    struct stat st {};
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && arg->keepExisting && IsCollection(path)) return VDK_OK;
    bool unfinished = exists && S_ISDIR(st.st_mode) && HoldsNoRevision(path.c_str());
    // Creation goes on in three cases: nothing at the path, an empty folder, or the remains of an
    // unfinished first commit. A plain file, or a folder holding just notes.txt, is refused and
    // left untouched.
    if (exists && !unfinished && !(S_ISDIR(st.st_mode) && IsEmptyFolder(path.c_str()))) {
      return Fail(settings, VDK_ERR_EXISTS,
                  arg->keepExisting
                      ? "VdkCollectionCreate: " + path + " exists and is not a readable collection"
                      : "VdkCollectionCreate: something already exists at " + path);
    }
    // The collection is made beside its path and renamed into place once its
    // first commit is on disk: a kill before leaves nothing at the path.
    std::string temp = CreationFolder(path);
    std::error_code ec;
    std::filesystem::remove_all(temp, ec);
    try {
      Xapian::WritableDatabase db(temp, Xapian::DB_CREATE);
      ExitAtStep("create-started");
      db.set_metadata(kMetaFields, DefaultFieldList());
      db.set_metadata(kMetaFormat, kFormatVersion);
      db.commit();
      db.close();
    } catch (const Xapian::DatabaseLockError& e) {
      // DatabaseLockError derives from DatabaseError, so its handler has to stand first; the other
      // way round a lock would be reported as VDK_ERR_IO.
      std::filesystem::remove_all(temp, ec);
      return Fail(settings, VDK_ERR_LOCKED, "VdkCollectionCreate: " + temp + " is locked");
    } catch (const Xapian::DatabaseError& e) {
      std::filesystem::remove_all(temp, ec);
      return Fail(settings, VDK_ERR_IO,
                  "VdkCollectionCreate: cannot create " + path + ": " + e.get_msg());
    }
    // The files must be on disk before the rename. Otherwise a power loss could keep the new name
    // but lose the contents behind it.
    if (!SyncFolderFiles(temp)) {
      std::filesystem::remove_all(temp, ec);
      return Fail(
          settings, VDK_ERR_IO,
          "VdkCollectionCreate: cannot write " + temp + " to disk: " + std::strerror(errno));
    }
    ExitAtStep("create-written");
    // rename() cannot replace a folder with files in it, so the remains are cleared first, but not
    // until their replacement is complete on disk.
    if (unfinished) {
      // Only the tables of a first commit that never finished: nothing that
      // was ever committed is lost.
      std::filesystem::remove_all(path, ec);
      Notice(settings, "The collection " + path +
                           " held no committed revision (an interrupted creation); made anew");
    }
    // rename() replaces an empty folder at the path in the same step.
    if (rename(temp.c_str(), path.c_str()) != 0) {
      // The reason is copied before the cleanup, which may change errno.
      std::string why = std::strerror(errno);
      std::filesystem::remove_all(temp, ec);
      return Fail(settings, VDK_ERR_IO,
                  "VdkCollectionCreate: cannot put " + path + " in place: " + why);
    }
    // The rename is an entry in the parent folder, so that folder is flushed too for the new name
    // to survive a power loss.
    SyncParentFolder(path);
    return VDK_OK;
  });
}

// Locks the collection, writes a compacted copy beside it, exchanges the two folders and deletes
// the old one. Old and new tables exist together until the end, so the disk needs room for both.
VdkStatus VdkCollectionCompact(VdkSession session, const VdkCollectionCompactArg* arg) {
  if (!IsKind(session, Kind::kSession) && !IsKind(session, Kind::kSearchSession)) {
    return VDK_ERR_HANDLE;
  }
  const Settings& settings = *session->settings;
  VDK_CHECK_BLOCK(&settings, arg, VdkCollectionCompactArg);
  if (arg->path == nullptr || *arg->path == 0) {
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkCollectionCompact: no collection path");
  }
  std::string path = TrimCollectionPath(arg->path);
  return Guard(&settings, "VdkCollectionCompact", [&]() -> VdkStatus {
    // A link to the collection stays a link: the folder it names is replaced.
    std::error_code linkError;
    // The exchange acts on the names given and would swap the link itself. For a link to
    // "/data/v2" the path becomes "/data/v2", and the copy is made at "/data/v2.compacting",
    // beside the real folder.
    if (std::filesystem::is_symlink(path, linkError)) {
      std::string target = std::filesystem::canonical(path, linkError).string();
      if (!linkError) path = target;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Fail(settings, VDK_ERR_NOT_FOUND,
                  "VdkCollectionCompact: no collection folder at " + path);
    }
    // Holding the write lock keeps writers away while the copy is made.
    Xapian::WritableDatabase lock;
    // The lock object is declared outside this block because it must outlast it: it is held
    // through the copy and the exchange, up to lock.close().
    try {
      lock = Xapian::WritableDatabase(path, Xapian::DB_OPEN);
    } catch (const Xapian::DatabaseLockError&) {
      return Fail(settings, VDK_ERR_LOCKED,
                  "VdkCollectionCompact: collection " + path + " is locked by another writer");
    } catch (const Xapian::DatabaseError& e) {
      return Fail(
          settings, VDK_ERR_NOT_COLLECTION,
          "VdkCollectionCompact: " + path + " is not a writable collection: " + e.get_msg());
    }
    // Done only with the lock in hand. A compaction still copying in another process would hold
    // that lock, so its unfinished folder is not deleted under it.
    RemoveCompactionLeftover(settings, path, true);
    const std::string fresh = CompactionFolder(path);
    std::error_code ec;
    try {
      StepCompactor compactor;
      Xapian::Database(path).compact(fresh, 0, 0, compactor);
      // The copy is another database: its facet table is written with it.
      const Xapian::Database copy(fresh);
      UpdateFacetTable(fresh, copy, copy.get_metadata(kFacetStampKey));
    } catch (const Xapian::Error& e) {
      std::filesystem::remove_all(fresh, ec);
      return Fail(settings, VDK_ERR_IO,
                  "VdkCollectionCompact: cannot compact " + path + ": " + e.get_msg());
    }
    if (!SyncFolderFiles(fresh)) {
      std::filesystem::remove_all(fresh, ec);
      return Fail(
          settings, VDK_ERR_IO,
          "VdkCollectionCompact: cannot write " + fresh + " to disk: " + std::strerror(errno));
    }
    ExitAtStep("compact-written");
    // One step swaps the two folders: a kill on either side of it leaves a
    // whole collection at the path, and the folder beside it is never needed.
    ExchangeResult swapped = ExchangeFolders(fresh, path);
    if (swapped != ExchangeResult::kExchanged) {
      // errno is read before remove_all can change it. The collection itself is untouched here;
      // only the copy is thrown away.
      std::string why = std::strerror(errno);
      std::filesystem::remove_all(fresh, ec);
      return Fail(
          settings, VDK_ERR_IO,
          swapped == ExchangeResult::kUnsupported
              ? "VdkCollectionCompact: the file system of " + path +
                    " cannot exchange folders in one step; the collection is left as it was"
              : "VdkCollectionCompact: cannot put the compacted " + path + " in place: " + why);
    }
    SyncParentFolder(path);
    ExitAtStep("compact-exchanged");
    // After the exchange, "fresh" names the old folder, including the lock file held here. The
    // lock is released before those files are deleted; a writer opening the path now locks the new
    // folder's own file.
    lock.close();
    RemoveOldTables(fresh);
    return VDK_OK;
  });
}

// Reads the shards and field names first and registers the handle last, so a path that cannot be
// opened leaves nothing in the session. The caller owns the handle and gives it back through
// VdkCollectionClose.
VdkStatus VdkCollectionOpen(VdkSession session, VdkCollection* collection,
                            const VdkCollectionOpenArg* arg) {
  const Settings* entered = nullptr;
  VDK_ENTER_SESSION(session, collection, "VdkCollectionOpen", "handle", arg, VdkCollectionOpenArg,
                    &entered, true);
  const Settings& settings = *entered;
  VdkSessionRec* root = RootSession(session);
  if (arg->path == nullptr || *arg->path == 0) {
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkCollectionOpen: no collection path");
  }
  std::string path = arg->path;
  return Guard(&settings, "VdkCollectionOpen", [&]() -> VdkStatus {
    struct stat st {};
    // A remote database has no local file to look for; for it, the first failure can come from
    // opening the shards.
    if (!IsRemoteForm(path) && stat(path.c_str(), &st) != 0) {
      return Fail(settings, VDK_ERR_NOT_FOUND,
                  "VdkCollectionOpen: collection path does not exist: " + path);
    }
    auto state = std::make_shared<CollectionState>();
    state->path = path;
    state->shards = std::make_shared<ShardSet>();
    std::string why;
    if (!state->shards->Open(path, settings, &why)) {
      return Fail(settings, VDK_ERR_NOT_COLLECTION,
                  "VdkCollectionOpen: " + path + " is not a readable collection: " + why);
    }
    std::string fields = FieldMetadata(*state->shards);
    state->fieldNames = SplitSpaces(fields.empty() ? DefaultFieldList() : fields);
    auto* c = new VdkCollectionRec;
    // The record belongs to the root session, whichever session was passed in. CloseCollectionRec
    // later removes it from that same session's list.
    c->session = root;
    c->state = state;
    c->callback = arg->eventCallback;
    c->callbackContext = arg->eventContext;
    // A mask of 0 asks for all events, not for none.
    c->eventMask = arg->eventMask ? arg->eventMask : static_cast<uint16_t>(VDK_EVENT_ALL);
    // Each open takes a new number, so two handles on the same path stay distinct in
    // handlesBySerial.
    state->serial = root->nextSerial++;
    root->collections.push_back(c);
    root->handlesBySerial[state->serial] = c;
    RememberHandle(c, Kind::kCollection);
    *collection = c;
    return VDK_OK;
  });
}

VdkStatus VdkCollectionClose(VdkCollection collection) {
  if (!IsKind(collection, Kind::kCollection)) return VDK_ERR_HANDLE;
  // This is called through a C interface, which exceptions must not cross; one thrown while
  // closing becomes VDK_ERR_INTERNAL.
  try {
    CloseCollectionRec(collection);
    return VDK_OK;
  } catch (...) {
    return VDK_ERR_INTERNAL;
  }
}

}  // extern "C"

namespace {

// When shard i was last committed to: the time its writer recorded, else
// (a database written before that was recorded) for a folder the newest
// modification time of it and the files directly in it; 0 when unknown.
int64_t LastCommit(ShardSet& shards, size_t i) {
  const std::string recorded = shards.Db(i).get_metadata(kMetaCommitted);
  // The time is stored as decimal text; text that does not start with a number gives 0, which also
  // means unknown.
  if (!recorded.empty()) return std::strtoll(recorded.c_str(), nullptr, 10);
  if (shards.Remote(i)) return 0;
  const std::string& path = shards.Name(i);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  // A folder's own time changes when entries are added or removed, not when a file in it is
  // rewritten, so the files are checked too. A folder at 1000 with files at 900 and 1200 gives
  // 1200.
  time_t newest = st.st_mtime;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string file = path + "/" + entry->d_name;
      if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime > newest)
        newest = st.st_mtime;
    }
    closedir(dir);
  }
  return newest;
}

}  // namespace

extern "C" {

// On success the caller owns the record and frees it with VdkCollectionInfoFree; its strings and
// field list stay valid until then, even if the collection is closed.
VdkStatus VdkCollectionGetInfo(VdkCollection collection, const VdkCollectionInfoArg* arg,
                               VdkCollectionInfo** info) {
  // Cleared before any check, so that every failure leaves the caller with null.
  if (info != nullptr) *info = nullptr;
  if (!IsKind(collection, Kind::kCollection)) return VDK_ERR_HANDLE;
  const Settings& settings = *collection->session->settings;
  if (info == nullptr) {
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkCollectionGetInfo: no place for the record");
  }
  VDK_CHECK_BLOCK(&settings, arg, VdkCollectionInfoArg);
  return Guard(&settings, "VdkCollectionGetInfo", [&]() -> VdkStatus {
    CollectionState& state = *collection->state;
    auto rec = std::make_unique<InfoRecord>();
    std::lock_guard<std::mutex> hold(state.lock);
    ShardSet& shards = *state.shards;
    Xapian::doccount documents = 0;
    int64_t lastIndexed = 0;
    // Only usable shards count: if one of three shards with 100 documents each is left out, the
    // result is 200. lastIndexed is the newest time among them, or 0 when none is known.
    for (size_t i : shards.Usable(settings)) {
      documents += shards.Db(i).get_doccount();
      lastIndexed = std::max(lastIndexed, LastCommit(shards, i));
    }
    rec->path = state.path;
    rec->missing = settings.charmap.FromUtf8(shards.MissingNames());
    for (const std::string& name : state.fieldNames) {
      rec->names.push_back(settings.charmap.FromUtf8(name));
    }
    // A second loop, because the descriptions point into the strings of names: adding to that
    // vector could move them and leave earlier pointers dangling.
    for (size_t i = 0; i < rec->names.size(); ++i) {
      // The lookup uses the stored UTF-8 name, not the converted one. A name not in kFields is
      // described as text.
      int k = FieldIndex(state.fieldNames[i]);
      rec->descs.push_back({k >= 0 ? kFields[k].type : VDK_FIELD_TEXT, rec->names[i].c_str()});
    }
    rec->pub.fieldCount = static_cast<uint16_t>(rec->descs.size());
    rec->pub.fields = rec->descs.data();
    rec->pub.documentCount = documents;
    rec->pub.path = rec->path.c_str();
    rec->pub.shardCount = static_cast<uint16_t>(shards.size());
    rec->pub.shardsAnswered = static_cast<uint16_t>(shards.UpCount());
    rec->pub.missingShards = rec->missing.c_str();
    rec->pub.lastIndexed = lastIndexed;
    *info = &rec.release()->pub;
    return VDK_OK;
  });
}

// Takes only pointers handed out by VdkCollectionGetInfo, since the cast relies on the enclosing
// InfoRecord. Null is accepted and does nothing.
void VdkCollectionInfoFree(VdkCollectionInfo* info) { delete reinterpret_cast<InfoRecord*>(info); }

}  // extern "C"
