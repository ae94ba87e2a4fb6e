// The bytes of a document inside a file: an archive member, a mailbox
// message, a mail's attachment or a compressed file's content, taken out of
// the file that holds it as the indexer found it there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "extract.h"
#include "extract_formats.h"
#include "internal.h"
#include "shards.h"

struct VdkDocPartRec : VdkDocPart {
  std::string fileText, content, nameText, mimeText;  // what the public fields point to
};

namespace vdk {
namespace {

// The file and the document's type of `key` in the open collections;
// false when none holds it.
bool FindDocument(VdkSessionRec* root, const std::string& key, std::string* file, std::string* mime,
                  std::string* roots, std::string* fileId) {
  const std::string term = KeyTerm(key);
  for (VdkCollectionRec* c : root->collections) {
    std::lock_guard<std::mutex> hold(c->state->lock);
    ShardSet& shards = *c->state->shards;
    for (size_t i : shards.Usable(*root->settings)) {
      if (shards.Remote(i)) continue;  // its files are another machine's
      Xapian::Database& db = shards.Db(i);
      Xapian::PostingIterator p = db.postlist_begin(term);
      if (p == db.postlist_end(term)) continue;
      Xapian::Document doc = db.get_document(*p);
      if (doc.get_value(kSlotKey) != key) continue;
      *file = doc.get_value(kSlotFile);
      if (file->empty()) *file = key;  // indexed before documents named their file
      *mime = doc.get_value(kSlotMime);
      *roots = db.get_metadata(kMetaRoots);
      *fileId = doc.get_value(kSlotFileId);
      return true;
    }
  }
  return false;
}

// Reads the file that holds a document while it is the one indexed, inside
// what the collection was indexed from (as an original is opened).
bool ReadWhole(const std::string& path, const std::string& roots, const std::string& fileId,
               std::string* bytes, std::string* reason) {
  struct stat st {};
  int fd = OpenInside(path, roots, &st);
  if (fd < 0 || (!fileId.empty() && FileIdText(st.st_dev, st.st_ino) != fileId)) {
    *reason = "is no longer the file that was indexed";
    if (fd >= 0) close(fd);
    return false;
  }
  if (static_cast<size_t>(st.st_size) > kMaxFileBytes) {
    close(fd);
    *reason = "file too large";
    return false;
  }
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = std::string("cannot be read: ") + std::strerror(errno);
      close(fd);
      return false;
    }
    bytes->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace
}  // namespace vdk

using namespace vdk;

extern "C" {

VdkStatus VdkDocPartRead(VdkSession searchSession, const char* key, VdkDocPart** part) {
  if (part != nullptr) *part = nullptr;
  if (!IsKind(searchSession, Kind::kSearchSession) && !IsKind(searchSession, Kind::kSession)) {
    return VDK_ERR_HANDLE;
  }
  const Settings& settings = *searchSession->settings;
  if (key == nullptr || part == nullptr) {
    return Fail(settings, VDK_ERR_ARGUMENT, "VdkDocPartRead: no key or no result pointer");
  }
  return Guard(&settings, "VdkDocPartRead", [&]() -> VdkStatus {
    const std::string utf8 = settings.charmap.ToUtf8(key);
    std::string file, mime, roots, fileId;
    if (!FindDocument(RootSession(searchSession), utf8, &file, &mime, &roots, &fileId))
      return VDK_ERR_NOT_FOUND;
    if (utf8 != file && (utf8.size() <= file.size() || utf8.compare(0, file.size(), file) != 0 ||
                         utf8[file.size()] != '#')) {
      return Fail(settings, VDK_ERR_IO, "VdkDocPartRead: " + utf8 + " is not inside " + file);
    }
    const std::string inside = utf8 == file ? std::string() : utf8.substr(file.size() + 1);
    std::string bytes, reason;
    if (inside.empty()) {
      // A file of its own: only a compressed one is decoded.
      const std::string_view ext = ExtensionOf(file);
      if (ext != "gz" && ext != "bz2" && ext != "xz" && ext != "zst") return VDK_OK;
    }
    if (!ReadWhole(file, roots, fileId, &bytes, &reason)) {
      return Fail(settings, VDK_ERR_IO, "VdkDocPartRead: " + file + " " + reason);
    }
    if (inside.empty() && DetectFormat(file, bytes) != Format::kCompressed) return VDK_OK;
    auto rec = std::make_unique<VdkDocPartRec>();
    if (!PartOriginal(file, bytes, inside, &rec->content, &rec->nameText, &rec->mimeText,
                      &reason)) {
      return Fail(settings, VDK_ERR_IO, "VdkDocPartRead: " + utf8 + ": " + reason);
    }
    if (rec->mimeText.empty()) rec->mimeText = mime;
    rec->fileText = settings.charmap.FromUtf8(file);
    rec->nameText = settings.charmap.FromUtf8(rec->nameText);
    rec->file = rec->fileText.c_str();
    rec->bytes = rec->content.data();
    rec->size = static_cast<int64_t>(rec->content.size());
    rec->name = rec->nameText.c_str();
    rec->mime = rec->mimeText.c_str();
    *part = rec.release();
    return VDK_OK;
  });
}

void VdkDocPartFree(VdkDocPart* part) {
  if (part == nullptr) return;
  delete static_cast<VdkDocPartRec*>(part);
}

}  // extern "C"
