// The facet table file: its layout, the writer's update after a commit and
// the searches' mapping of it.
#include "facet_table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "internal.h"

namespace vdk {
namespace {

// The file: the header at 0, the type names (each a 16-bit length and its
// bytes) from kTypesAt, the record of document n at kRecordsAt + (n-1)*16.
// Numbers are in the machine's own order: the file is a cache of the
// database's values on this machine, made again wherever it does not fit.
constexpr char kMagic[8] = {'R', 'A', 'F', 'A', 'C', 'E', 'T', '1'};
constexpr uint32_t kVersion = 2;
constexpr off_t kTypesAt = 4096;
constexpr off_t kRecordsAt = 65536;
constexpr size_t kTypeBytes = kRecordsAt - kTypesAt;
constexpr size_t kMaxTypes = 65535;

struct Header {
  char magic[8];
  uint32_t version;
  uint32_t count;      // records written: document numbers 1 .. count
  uint32_t typeCount;  // type names, the empty one (0) not written
  uint32_t typeBytes;  // of the names area, used
  char uuid[48];       // the database's, NUL-padded
  char stamp[24];  // kFacetStampKey of the commit the records follow, NUL-padded
  uint64_t check;  // FNV-1a of the bytes before it: a torn header is no header
};
static_assert(sizeof(Header) == 104);

uint64_t Check(const Header& h) {
  uint64_t v = 14695981039346656037ull;
  const auto* p = reinterpret_cast<const unsigned char*>(&h);
  for (size_t i = 0; i < offsetof(Header, check); ++i) {
    v ^= p[i];
    v *= 1099511628211ull;
  }
  return v;
}

bool ReadAll(int fd, void* to, size_t n, off_t at) {
  auto* p = static_cast<char*>(to);
  while (n > 0) {
    const ssize_t got = pread(fd, p, n, at);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    at += got;
  }
  return true;
}

bool WriteAll(int fd, const void* from, size_t n, off_t at) {
  const auto* p = static_cast<const char*>(from);
  while (n > 0) {
    const ssize_t put = pwrite(fd, p, n, at);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
    at += put;
  }
  return true;
}

// The header of fd when it is whole and of the database with this uuid.
bool ReadHeader(int fd, const std::string& uuid, Header* h) {
  if (!ReadAll(fd, h, sizeof *h, 0)) return false;
  if (std::memcmp(h->magic, kMagic, sizeof kMagic) != 0 || h->version != kVersion ||
      h->check != Check(*h) || h->typeBytes > kTypeBytes || h->typeCount > kMaxTypes)
    return false;
  return uuid.size() < sizeof h->uuid && std::strncmp(h->uuid, uuid.c_str(), sizeof h->uuid) == 0;
}

// The type names of an area of `bytes` bytes, from index 1 on.
bool ParseTypes(const char* area, size_t bytes, uint32_t count, std::vector<std::string>* types) {
  types->assign(1, std::string());
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t n = 0;
    if (at + sizeof n > bytes) return false;
    std::memcpy(&n, area + at, sizeof n);
    at += sizeof n;
    if (at + n > bytes) return false;
    types->emplace_back(area + at, n);
    at += n;
  }
  return true;
}

// A digest of 16 hexadecimal digits, as the indexer writes them, as the
// number they write.
bool HexNumber(const std::string& digest, uint64_t* number) {
  if (digest.size() != 16) return false;
  uint64_t n = 0;
  for (char c : digest) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    n = n << 4 | static_cast<uint64_t>(d);
  }
  *number = n;
  return true;
}

// YYYYMMDD of eight digits, not starting with 0, as a number.
bool DayNumber(const std::string& ymd, uint32_t* number) {
  if (ymd.size() != 8 || ymd[0] == '0') return false;
  uint32_t n = 0;
  for (char c : ymd) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  *number = n;
  return true;
}

// The type names of a table being written, and their numbers.
struct TypeNames {
  std::vector<std::string> names{std::string()};
  std::unordered_map<std::string, uint16_t> numbers;
  size_t bytes = 0;
  // The number of a name, added when new; false when the area is full.
  bool Number(const std::string& name, uint16_t* number) {
    if (name.empty()) {
      *number = 0;
      return true;
    }
    auto it = numbers.find(name);
    if (it != numbers.end()) {
      *number = it->second;
      return true;
    }
    if (names.size() > kMaxTypes || name.size() > 0xFFFF || bytes + 2 + name.size() > kTypeBytes)
      return false;
    *number = static_cast<uint16_t>(names.size());
    numbers.emplace(name, *number);
    names.push_back(name);
    bytes += 2 + name.size();
    return true;
  }
  // The names from index `from` on, as the area holds them.
  std::string Encoded(size_t from) const {
    std::string out;
    for (size_t i = from; i < names.size(); ++i) {
      const auto n = static_cast<uint16_t>(names[i].size());
      out.append(reinterpret_cast<const char*>(&n), sizeof n);
      out += names[i];
    }
    return out;
  }
};

// The records of documents first .. last of db, read from its value
// streams in document order.
std::vector<FacetRecord> ReadRecords(const Xapian::Database& db, Xapian::docid first,
                                     Xapian::docid last, TypeNames* types) {
  std::vector<FacetRecord> records(last - first + 1, FacetRecord{0, 0, 0, 0});
  auto each = [&](const Xapian::ValueIterator& begin, auto fn) {
    Xapian::ValueIterator it = begin;
    const Xapian::ValueIterator end;
    if (it != end && first > 1) it.skip_to(first);
    for (; it != end && it.get_docid() <= last; ++it) fn(records[it.get_docid() - first], *it);
  };
  for (auto it = db.postlist_begin(""), end = db.postlist_end(""); it != end; ++it) {
    if (*it < first) {
      it.skip_to(first);
      if (it == end) break;
    }
    if (*it > last) break;
    records[*it - first].flags = FacetRecord::kPresent;
  }
  each(db.valuestream_begin(kSlotDigest), [](FacetRecord& r, const std::string& v) {
    if (!HexNumber(v, &r.text) || r.text == 0) r.flags |= FacetRecord::kOwnValues;
  });
  // A document's own type, where it has one, stands over its mimetype.
  auto type = [&](FacetRecord& r, const std::string& v) {
    if (!types->Number(v, &r.type)) r.flags |= FacetRecord::kOwnValues;
  };
  each(db.valuestream_begin(kSlotMime), type);
  each(db.valuestream_begin(kSlotType), type);
  each(db.valuestream_begin(kSlotYmd), [](FacetRecord& r, const std::string& v) {
    if (!v.empty() && !DayNumber(v, &r.day)) r.flags |= FacetRecord::kOwnValues;
  });
  return records;
}

Header MakeHeader(const std::string& uuid, const std::string& stamp, Xapian::docid count,
                  const TypeNames& types) {
  Header h{};
  std::memcpy(h.stamp, stamp.data(), std::min(stamp.size(), sizeof h.stamp - 1));
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kVersion;
  h.count = count;
  h.typeCount = static_cast<uint32_t>(types.names.size() - 1);
  h.typeBytes = static_cast<uint32_t>(types.bytes);
  std::memcpy(h.uuid, uuid.data(), std::min(uuid.size(), sizeof h.uuid - 1));
  h.check = Check(h);
  return h;
}

// Writes the table of every document anew beside `path` and renames it
// over: a search that mapped the old one keeps reading it.
bool WriteAnew(const std::string& path, const Xapian::Database& db, const std::string& uuid,
               Xapian::docid last) {
  TypeNames types;
  const std::vector<FacetRecord> records =
      last > 0 ? ReadRecords(db, 1, last, &types) : std::vector<FacetRecord>();
  const std::string temp = path + ".new";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string names = types.Encoded(1);
  const Header h = MakeHeader(uuid, db.get_metadata(kFacetStampKey), last, types);
  bool ok =
      WriteAll(fd, names.data(), names.size(), kTypesAt) &&
      WriteAll(fd, records.data(), records.size() * sizeof(FacetRecord), kRecordsAt) &&
      ftruncate(fd, kRecordsAt + static_cast<off_t>(records.size() * sizeof(FacetRecord))) == 0 &&
      WriteAll(fd, &h, sizeof h, 0);
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string NewFacetStamp() {
  static std::atomic<uint64_t> made{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  char text[24];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(
                    (static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(getpid()) << 40)) +
                    made.fetch_add(1) * 0x9E3779B97F4A7C15ull));
  return text;
}

bool UpdateFacetTable(const std::string& folder, const Xapian::Database& db,
                      const std::string& previousStamp,
                      const std::vector<Xapian::docid>& rewritten) {
  try {
    const std::string path = folder + "/" + kFacetTableFile;
    const std::string uuid = db.get_uuid();
    const Xapian::docid last = db.get_lastdocid();
    if (uuid.empty()) return false;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    Header h{};
    std::string area;
    TypeNames types;
    const std::string stamp = db.get_metadata(kFacetStampKey);
    bool usable = fd >= 0 && ReadHeader(fd, uuid, &h) && h.count <= last &&
                  previousStamp.size() < sizeof h.stamp &&
                  std::strncmp(h.stamp, previousStamp.c_str(), sizeof h.stamp) == 0;
    if (usable) {
      area.resize(h.typeBytes);
      std::vector<std::string> names;
      usable = ReadAll(fd, area.data(), area.size(), kTypesAt) &&
               ParseTypes(area.data(), area.size(), h.typeCount, &names);
      for (size_t i = 1; usable && i < names.size(); ++i) {
        uint16_t n = 0;
        usable = types.Number(names[i], &n) && n == i;
      }
    }
    if (!usable) {
      if (fd >= 0) close(fd);
      return WriteAnew(path, db, uuid, last);
    }
    if (h.count == last && stamp == previousStamp) return close(fd) == 0;
    // The records first, then the names they use, then the header that
    // counts them: until it is written, readers know only the earlier ones.
    const size_t knownTypes = types.names.size();
    const std::vector<FacetRecord> records = ReadRecords(db, h.count + 1, last, &types);
    // A record written in place may name a type the header does not count
    // yet: a reader reads that document's values until it does.
    bool ok = true;
    for (const Xapian::docid id : rewritten) {
      if (id == 0 || id > h.count) continue;  // (among the records appended)
      const std::vector<FacetRecord> one = ReadRecords(db, id, id, &types);
      ok = ok && WriteAll(fd, one.data(), sizeof(FacetRecord),
                          kRecordsAt + static_cast<off_t>(id - 1) * 16);
    }
    const std::string names = types.Encoded(knownTypes);
    const Header fresh = MakeHeader(uuid, stamp, last, types);
    ok = ok &&
         WriteAll(fd, records.data(), records.size() * sizeof(FacetRecord),
                  kRecordsAt + static_cast<off_t>(h.count) * 16) &&
         WriteAll(fd, names.data(), names.size(), kTypesAt + static_cast<off_t>(h.typeBytes)) &&
         WriteAll(fd, &fresh, sizeof fresh, 0);
    return close(fd) == 0 && ok;
  } catch (...) {
    return false;
  }
}

std::shared_ptr<const MappedFacetTable> MappedFacetTable::Open(const std::string& folder,
                                                               const Xapian::Database& db,
                                                               bool* stale) {
  if (stale != nullptr) *stale = false;
  try {
    const std::string path = folder + "/" + kFacetTableFile;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    Header h{};
    struct stat st {};
    std::shared_ptr<MappedFacetTable> table(new MappedFacetTable);
    // (The header and the names' area are mapped whole: a file cut short
    // within them is none.)
    bool ok = ReadHeader(fd, db.get_uuid(), &h) && fstat(fd, &st) == 0 && st.st_size >= kRecordsAt;
    if (ok && !db.get_metadata(kFacetRewroteKey).empty()) {
      const std::string stamp = db.get_metadata(kFacetStampKey);
      if (stamp.size() >= sizeof h.stamp ||
          std::strncmp(h.stamp, stamp.c_str(), sizeof h.stamp) != 0) {
        close(fd);
        if (stale != nullptr) *stale = true;
        return nullptr;
      }
    }
    // Records the file does not hold yet (a header written before them
    // reached a file system that reorders) are not read.
    const auto held = ok && st.st_size > kRecordsAt
                          ? static_cast<uint64_t>(st.st_size - kRecordsAt) / sizeof(FacetRecord)
                          : 0;
    table->count_ = static_cast<Xapian::docid>(std::min<uint64_t>(h.count, held));
    if (ok) {
      table->mapBytes_ = static_cast<size_t>(kRecordsAt) + table->count_ * sizeof(FacetRecord);
      void* map = mmap(nullptr, table->mapBytes_, PROT_READ, MAP_SHARED, fd, 0);
      ok = map != MAP_FAILED;
      if (ok) {
        table->map_ = map;
        const char* base = static_cast<const char*>(map);
        table->records_ = reinterpret_cast<const FacetRecord*>(base + kRecordsAt);
        ok = ParseTypes(base + kTypesAt, h.typeBytes, h.typeCount, &table->types_);
      }
    }
    close(fd);
    if (!ok) return nullptr;
    return table;
  } catch (...) {
    return nullptr;
  }
}

MappedFacetTable::~MappedFacetTable() {
  if (map_ != nullptr) munmap(map_, mapBytes_);
}

}  // namespace vdk
