// Archives through libarchive: zip, tar (plain or compressed), 7z and cpio,
// each member in a readable format a document of its own, with limits on
// what one file may expand to; and the zips of office documents and
// e-books, read member by member.
#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "extract_formats.h"
#include "internal.h"

namespace vdk {
namespace {

// Unpacks archives held in memory. OpenArchive makes a libarchive reader for one of three kinds of
// input, and the functions after it walk the entries in one forward pass, taking data through
// ReadEntry, whose callback decides after each block whether to go on. ReadArchive hands each
// member's bytes to ReadPart together with the shared ExtractContext, so the counts of members and
// bytes run on through nested archives. ArchivePartOriginal finds a member again by the same
// EntryPath names that ReadArchive put into the part.
struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// kRaw takes the decompressed stream as a single entry, whatever it holds. It is kept apart from
// kArchives because a format that accepts everything would also accept files that are no archive.
enum class Kinds { kArchives, kZip, kRaw };

ArchivePtr OpenArchive(std::string_view bytes, Kinds kinds, std::string* reason) {
  ArchivePtr a(archive_read_new());
  if (!a) throw std::bad_alloc();
  archive_read_support_filter_all(a.get());
  switch (kinds) {
    case Kinds::kArchives:
      archive_read_support_format_zip(a.get());
      archive_read_support_format_tar(a.get());
      archive_read_support_format_gnutar(a.get());
      archive_read_support_format_7zip(a.get());
      archive_read_support_format_cpio(a.get());
      break;
    case Kinds::kZip: archive_read_support_format_zip(a.get()); break;
    case Kinds::kRaw: archive_read_support_format_raw(a.get()); break;
  }
  // libarchive reads from this memory without copying it, so `bytes` must outlive the returned
  // reader.
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    const char* why = archive_error_string(a.get());
    *reason = std::string("archive cannot be opened") + (why ? std::string(": ") + why : "");
    return nullptr;
  }
  return a;
}

std::string ErrorOf(archive* a, const char* what) {
  const char* why = archive_error_string(a);
  return std::string(what) + (why ? std::string(": ") + why : std::string());
}

// The path of an entry as a part name: UTF-8, without a leading "./" or "/".
std::string EntryPath(archive_entry* e) {
  // The UTF-8 form is null when the stored name cannot be converted; the raw name is then taken
  // and cleaned. The result can be empty, as for an entry named "./".
  const char* utf8 = archive_entry_pathname_utf8(e);
  const char* raw = utf8 != nullptr ? utf8 : archive_entry_pathname(e);
  std::string path = SanitizeUtf8(raw != nullptr ? raw : "");
  while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
  while (!path.empty() && path[0] == '/') path.erase(0, 1);
  return path;
}

enum class DataResult { kOk, kTooLarge, kDamaged };

// Reads the current entry's data into *out while `more` allows the bytes
// so far (it is asked after each block).
template <class More>
DataResult ReadEntry(archive* a, std::string* out, More more, std::string* reason) {
  char buffer[65536];
  while (true) {
    la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
    if (n == 0) return DataResult::kOk;
    if (n < 0) {
      *reason = ErrorOf(a, "damaged archive member");
      return DataResult::kDamaged;
    }
    // The block is appended before `more` is asked, so *out can pass a limit by up to one buffer
    // (64 KB). After damage, *out keeps the bytes read before it.
    out->append(buffer, static_cast<size_t>(n));
    if (!more(out->size())) return DataResult::kTooLarge;
  }
}

std::string Megabytes(size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

bool DecompressOther(std::string_view bytes, size_t limit, std::string* out, std::string* reason) {
  ArchivePtr a = OpenArchive(bytes, Kinds::kRaw, reason);
  if (!a) return false;
  archive_entry* e = nullptr;
  // The raw format gives one entry for the whole stream, so one header is enough.
  if (archive_read_next_header(a.get(), &e) != ARCHIVE_OK) {
    *reason = ErrorOf(a.get(), "damaged compressed data");
    return false;
  }
  switch (ReadEntry(
      a.get(), out, [&](size_t n) { return n <= limit; }, reason)) {
    case DataResult::kOk: return true;
    case DataResult::kTooLarge:
      *reason = "compressed content larger than " + Megabytes(limit);
      return false;
    // Damage: ReadEntry has already set *reason.
    default: return false;
  }
}

ExtractResult ReadArchive(ExtractContext& ctx, std::string_view name, std::string_view bytes,
                          const Extracted& base, int depth, std::string* reason) {
  // Depths 0 and 1 are read and depth 2 is refused, which also bounds the recursion through
  // ReadPart.
  if (depth >= kMaxArchiveDepth) {
    *reason = "archive inside more than " + std::to_string(kMaxArchiveDepth - 1) +
              " other archive; not read";
    return ExtractResult::kFailed;
  }
  ArchivePtr a = OpenArchive(bytes, Kinds::kArchives, reason);
  if (!a) return ExtractResult::kFailed;
  // The lists are shared by the whole file and may already hold other parts' entries; these marks
  // show where this archive's begin.
  const size_t docsBefore = ctx.docs->size();
  const size_t failuresBefore = ctx.failures->size();
  // A refused archive gives none of its documents.
  auto refuse = [&](std::string why) {
    // Nested archives append to the same lists, so cutting back drops their documents too and
    // leaves what stood before. The counts in ctx are not set back.
    ctx.docs->resize(docsBefore);
    ctx.failures->resize(failuresBefore);
    *reason = std::move(why);
    return ExtractResult::kFailed;
  };
  const std::string container(BaseNameOf(name));
  size_t expandedHere = 0;
  archive_entry* e = nullptr;
  int rc;
  // ARCHIVE_WARN still delivers a usable entry, so it is treated like ARCHIVE_OK.
  while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    if (archive_entry_filetype(e) != AE_IFREG) continue;
    // Counted over all archives of the file; folders and links were skipped above and do not
    // count. Member 10000 is still read, the next one refuses the archive.
    if (++ctx.members > kMaxMembers) {
      return refuse("archive of more than " + std::to_string(kMaxMembers) + " members; not read");
    }
    const std::string path = EntryPath(e);
    if (path.empty()) continue;
    const std::string part = JoinPart(base.part, path);
    if (archive_entry_is_encrypted(e)) {
      ctx.failures->push_back({part, "encrypted archive member"});
      continue;
    }
    std::string data;
    bool bomb = false;
    bool tooLarge = false;
    auto more = [&](size_t n) {
      const size_t all = expandedHere + n;
      // The ratio counts only past 1 MB, so small, very regular files pass. For an archive of
      // 10,000 bytes it trips at 2,000,200 expanded bytes, where the quotient is 10,001.
      if (all > (1u << 20) && all / kMaxRatio > bytes.size()) bomb = true;
      if (ctx.expanded + n > kMaxExpandedBytes) bomb = true;
      if (n > kMaxFileBytes) tooLarge = true;
      return !bomb && !tooLarge;
    };
    std::string why;
    DataResult got = ReadEntry(a.get(), &data, more, &why);
    // Tested before tooLarge because one block can set both flags, and a bomb refuses the whole
    // archive while an oversized member is only skipped.
    if (bomb) {
      return refuse("archive expands more than " + std::to_string(kMaxRatio) + " times or past " +
                    Megabytes(kMaxExpandedBytes) + " (a zip bomb?); not read");
    }
    if (tooLarge) {
      ctx.failures->push_back({part, "archive member larger than " + Megabytes(kMaxFileBytes)});
      continue;
    }
    if (got == DataResult::kDamaged) {
      ctx.failures->push_back({part, why});
      // Encrypted data spoils only its own member, so the walk goes on.
      if (archive_entry_is_data_encrypted(e)) continue;
      break;  // the members after a damaged one are seldom found
    }
    // Added before ReadPart, so that a nested archive starts from a total that includes its own
    // packed bytes.
    expandedHere += data.size();
    ctx.expanded += data.size();
    Extracted member;
    member.part = part;
    member.date = archive_entry_mtime_is_set(e) ? archive_entry_mtime(e) : base.date;
    member.size = static_cast<int64_t>(data.size());
    member.container = container;
    member.inArchive = true;
    ExtractResult r = ReadPart(ctx, path, data, member, depth + 1, &why);
    // kNotDocument leaves no entry: a member of no readable format is not a failure.
    if (r == ExtractResult::kFailed) ctx.failures->push_back({part, why});
  }
  // After the break above, rc still holds the good result of the last header, so damage already
  // noted for a member is not reported again.
  if (rc != ARCHIVE_EOF && rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
    std::string why = ErrorOf(a.get(), "damaged archive");
    // If the archive gave nothing at all, it has failed as a whole; otherwise what was read is
    // kept and the damage is noted under the archive's own part.
    if (ctx.docs->size() == docsBefore && ctx.failures->size() == failuresBefore) {
      *reason = why;
      return ExtractResult::kFailed;
    }
    ctx.failures->push_back({base.part, why});
  }
  return ExtractResult::kOk;
}

// The first wanted member that cannot be read ends the call with false, though *members may then
// hold earlier ones. If a path occurs twice, the later member replaces the earlier.
bool ReadZipMembers(std::string_view bytes, const std::function<bool(const std::string&)>& want,
                    std::map<std::string, std::string>* members, std::string* reason) {
  ArchivePtr a = OpenArchive(bytes, Kinds::kZip, reason);
  if (!a) return false;
  archive_entry* e = nullptr;
  size_t expanded = 0;
  int rc;
  while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    const std::string path = EntryPath(e);
    if (archive_entry_filetype(e) != AE_IFREG || !want(path)) continue;
    if (archive_entry_is_encrypted(e)) {
      *reason = "encrypted document";
      return false;
    }
    std::string data;
    bool bomb = false;
    auto more = [&](size_t n) {
      const size_t all = expanded + n;
      // The ratio rule of ReadArchive, summed over the wanted members only; each one is also held
      // to kMaxInflatedBytes.
      bomb = n > kMaxInflatedBytes || (all > (1u << 20) && all / kMaxRatio > bytes.size());
      return !bomb;
    };
    if (ReadEntry(a.get(), &data, more, reason) != DataResult::kOk) {
      if (bomb) *reason = "document expands more than " + std::to_string(kMaxRatio) + " times";
      return false;
    }
    expanded += data.size();
    (*members)[path] = std::move(data);
  }
  // Only the end of the archive is success: a zip that breaks off could lack members the document
  // needs.
  if (rc != ARCHIVE_EOF) {
    *reason = ErrorOf(a.get(), "damaged document");
    return false;
  }
  return true;
}

bool ListZipMembers(std::string_view bytes, std::vector<std::string>* names, std::string* reason) {
  ArchivePtr a = OpenArchive(bytes, Kinds::kZip, reason);
  if (!a) return false;
  archive_entry* e = nullptr;
  int rc;
  while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    names->push_back(EntryPath(e));
    // Stops at one name past the limit; the shortened list still counts as success.
    if (names->size() > kMaxMembers) break;
  }
  return rc == ARCHIVE_EOF || rc == ARCHIVE_OK || rc == ARCHIVE_WARN;
}

bool ArchivePartOriginal(std::string_view bytes, const std::string& part, std::string* out,
                         std::string* partName, std::string* mime, std::string* reason) {
  ArchivePtr a = OpenArchive(bytes, Kinds::kArchives, reason);
  if (!a) return false;
  archive_entry* e = nullptr;
  int rc;
  while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    if (archive_entry_filetype(e) != AE_IFREG) continue;
    const std::string path = EntryPath(e);
    const bool whole = part == path;
    // For part "inner.zip#a.txt" the member "inner.zip" (9 characters) matches, because part[9] is
    // '#'; "inner.zi" does not, because part[8] is 'p'.
    if (!whole && (part.size() <= path.size() || part.compare(0, path.size(), path) != 0 ||
                   part[path.size()] != '#')) {
      continue;
    }
    if (archive_entry_is_encrypted(e)) {
      *reason = "encrypted archive member";
      return false;
    }
    std::string data;
    auto more = [&](size_t n) { return n <= kMaxFileBytes; };
    DataResult got = ReadEntry(a.get(), &data, more, reason);
    if (got == DataResult::kTooLarge)
      *reason = "archive member larger than " + Megabytes(kMaxFileBytes);
    if (got != DataResult::kOk) return false;
    if (!whole) {
      // What follows the '#' ("a.txt") is looked up inside the member's bytes, which go by the
      // member's path as their file name.
      return PartOriginal(path, data, part.substr(path.size() + 1), out, partName, mime, reason);
    }
    *out = std::move(data);
    *partName = std::string(BaseNameOf(path));
    *mime = "";
    return true;
  }
  *reason = rc == ARCHIVE_EOF ? "no such archive member" : ErrorOf(a.get(), "damaged archive");
  return false;
}

}  // namespace vdk
