// Runs queries through the engine interface the way a result page does (a
// search, its counts, the fields (snippets included) and hit terms of the
// first ten ranks) and
// prints the latency of each query:
// "retrieved<TAB>median_us<TAB>p95_us<TAB>sample_us,sample_us,...<TAB>query".
//
//   engine_query_bench COLLECTION QUERY_FILE [REPEATS [PARTS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vdk.h"

namespace {

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// One result page; returns the number of results, or -1 on failure.
int Page(VdkSession searchSession, const std::string& query, int parts) {
  auto arg = VdkBlock<VdkSearchArg>();
  arg.query = query.c_str();
  arg.maxDocs = -1;
  VdkSearch search = nullptr;
  if (VdkSearchNew(searchSession, &search, &arg) != VDK_OK) return -1;
  auto infoArg = VdkBlock<VdkSearchInfoArg>();
  VdkSearchInfo* info = nullptr;
  VdkSearchGetInfo(search, &infoArg, &info);
  int retrieved = info ? info->retrieved : 0;
  VdkSearchInfoFree(info);
  int n = std::min(retrieved, 10);
  if (n > 0 && parts > 1) {
    // The fields the shipped search page lists.
    const char* names[] = {"title", "score",    "vdkvgwkey", "source",    "isodate",
                           "size",  "mimetype", "snippet",   "duplicates"};
    auto batchArg = VdkBlock<VdkDocReadArg>();
    batchArg.search = search;
    batchArg.rankCount = n;
    batchArg.fieldCount = sizeof names / sizeof names[0];
    batchArg.fieldNames = names;
    VdkDocBatch* batch = nullptr;
    if (VdkDocReadBatch(searchSession, &batchArg, &batch) == VDK_OK) VdkDocBatchFree(batch);
    for (int r = 0; r < n && parts > 2; ++r) {
      auto hitArg = VdkBlock<VdkHighlightArg>();
      hitArg.mode = 3;
      hitArg.search = search;
      hitArg.rank = r;
      VdkHighlight* hits = nullptr;
      if (VdkHighlightRead(searchSession, &hitArg, &hits) == VDK_OK) VdkHighlightFree(hits);
    }
  }
  VdkSearchFree(search);
  return retrieved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: engine_query_bench COLLECTION QUERY_FILE [REPEATS [PARTS]]\n");
    return 2;
  }
  int repeats = argc > 3 ? std::atoi(argv[3]) : 20;
  // 1: search and counts only; 2: and the fields; 3 (default): and the hit terms.
  int parts = argc > 4 ? std::atoi(argv[4]) : 3;
  if (repeats <= 0) repeats = 20;
  std::vector<std::string> queries;
  std::ifstream in(argv[2]);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) queries.push_back(line);
  }
  auto sessionArg = VdkBlock<VdkSessionArg>();
  sessionArg.charmap = "utf8";
  sessionArg.locale = "english";
  VdkSession session = nullptr;
  VdkSession searchSession = nullptr;
  if (VdkSessionNew(&session, &sessionArg) != VDK_OK) return 1;
  auto ssArg = VdkBlock<VdkSearchSessionArg>();
  VdkSearchSessionNew(session, &searchSession, &ssArg);
  auto openArg = VdkBlock<VdkCollectionOpenArg>();
  openArg.path = argv[1];
  VdkCollection collection = nullptr;
  if (VdkCollectionOpen(session, &collection, &openArg) != VDK_OK) {
    std::fprintf(stderr, "engine_query_bench: cannot open %s\n", argv[1]);
    return 1;
  }
  for (const std::string& q : queries) {
    Page(searchSession, q, parts);  // warm the caches as a running server has them
    std::vector<double> times;
    int retrieved = 0;
    for (int i = 0; i < repeats; ++i) {
      auto start = std::chrono::steady_clock::now();
      retrieved = Page(searchSession, q, parts);
      times.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
    std::string samples;
    for (double t : times) {
      if (!samples.empty()) samples += ',';
      samples += std::to_string(static_cast<long>(t));
    }
    std::printf("%d\t%.0f\t%.0f\t%s\t%s\n", retrieved, Percentile(times, 0.5),
                Percentile(times, 0.95), samples.c_str(), q.c_str());
  }
  VdkSessionFree(session);
  return 0;
}
