// The engine's query parser, through the C interface, on a small collection
// made once: the input is a query, then optionally (after zero bytes) a
// filter query and a sort order. Every search that the engine accepts must
// list its results, their fields and the hit terms of the first one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "scratch.h"
#include "vdk.h"

// The system's query parser leaks one small block on some queries with a
// NEAR after a leading minus ("-a NEAR b c" is enough, in a program of a few
// lines that links only the library).
// That leak is the library's own and cannot be freed from here; every other
// leak is still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:Xapian::QueryParser::Internal::parse_query\n";
}

namespace {

VdkSession gSession = nullptr;
VdkSession gSearchSession = nullptr;

const char* const kDocuments[][2] = {
    {"alpha.txt", "Alpha beta gamma\nThe quick brown fox jumps over the lazy dog.\n"},
    {"beta.html",
     "<html><head><title>Beta page</title></head><body><p>Lorem ipsum dolor "
     "sit amet, fox and dogs running.</p></body></html>"},
    {"gamma.txt", "Gamma rays\nPříliš žluťoučký kůň úpěl ďábelské ódy. Über Straße.\n"},
    {"sub/delta.txt", "Delta\nrunning runner runs ran 2024 12/31/2023 size 1234\n"},
    {"sub/epsilon.html", "<title>Epsilon</title><h1>phrase search</h1><p>quick fox phrase</p>"},
};

void Check(VdkStatus status, const char* what) {
  if (status != 0) {
    std::fprintf(stderr, "engine_query_fuzz: %s failed with %d\n", what, int(status));
    std::abort();
  }
}

void ReadResults(VdkSearch search) {
  auto infoArg = VdkBlock<VdkSearchInfoArg>();
  infoArg.infoLevel = 11;
  VdkSearchInfo* info = nullptr;
  Check(VdkSearchGetInfo(search, &infoArg, &info), "VdkSearchGetInfo");
  int32_t retrieved = info->retrieved;
  VdkSearchInfoFree(info);
  if (retrieved <= 0) return;

  const char* names[] = {"score", "vdkvgwkey", "title", "date", "size", nullptr};
  auto read = VdkBlock<VdkDocReadArg>();
  read.search = search;
  read.firstRank = 0;
  read.rankCount = retrieved < 3 ? retrieved : 3;
  read.fieldCount = 5;
  read.fieldNames = names;
  VdkDocBatch* batch = nullptr;
  if (VdkDocReadBatch(gSearchSession, &read, &batch) == 0) VdkDocBatchFree(batch);

  auto hl = VdkBlock<VdkHighlightArg>();
  hl.mode = 3;
  hl.search = search;
  hl.rank = 0;
  VdkHighlight* highlight = nullptr;
  if (VdkHighlightRead(gSearchSession, &hl, &highlight) == 0) VdkHighlightFree(highlight);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string root = fuzz::MakeScratch("engine-scratch");
  std::filesystem::create_directories(root + "/docs/sub");
  for (const auto& doc : kDocuments) {
    std::ofstream out(root + "/docs/" + doc[0], std::ios::binary);
    out << doc[1];
  }

  auto arg = VdkBlock<VdkSessionArg>();
  arg.charmap = "utf8";
  arg.locale = "english";
  arg.dateIn = "MDY";
  arg.wildcardLimit = 100;
  arg.searchTimeLimitMs = 500;
  Check(VdkSessionNew(&gSession, &arg), "VdkSessionNew");
  auto ss = VdkBlock<VdkSearchSessionArg>();
  Check(VdkSearchSessionNew(gSession, &gSearchSession, &ss), "VdkSearchSessionNew");

  std::string coll = root + "/collection";
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = coll.c_str();
  Check(VdkCollectionCreate(gSession, &create), "VdkCollectionCreate");
  auto open = VdkBlock<VdkCollectionOpenArg>();
  open.path = coll.c_str();
  VdkCollection c = nullptr;
  Check(VdkCollectionOpen(gSession, &c, &open), "VdkCollectionOpen");
  std::string docs = root + "/docs";
  const char* paths[] = {docs.c_str()};
  auto index = VdkBlock<VdkIndexArg>();
  index.pathCount = 1;
  index.paths = paths;
  VdkIndexJob job = nullptr;
  Check(VdkIndexStart(c, &index, &job), "VdkIndexStart");
  const VdkIndexReport* report = nullptr;
  Check(VdkIndexJobWait(job, &report), "VdkIndexJobWait");
  VdkIndexJobFree(job);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (size_t start = 0; start <= input.size() && parts.size() < 3;) {
    size_t zero = input.find('\0', start);
    if (zero == std::string_view::npos) zero = input.size();
    parts.emplace_back(input.substr(start, zero - start));
    start = zero + 1;
  }
  auto arg = VdkBlock<VdkSearchArg>();
  arg.query = parts[0].c_str();
  arg.sourceQuery = parts.size() > 1 && !parts[1].empty() ? parts[1].c_str() : nullptr;
  arg.sortSpec = parts.size() > 2 && !parts[2].empty() ? parts[2].c_str() : nullptr;
  arg.maxDocs = -1;
  VdkSearch search = nullptr;
  if (VdkSearchNew(gSearchSession, &search, &arg) != 0) return 0;
  ReadResults(search);
  VdkSearchFree(search);
  return 0;
}
