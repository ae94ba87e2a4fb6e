// The search time limit on expensive queries: an OR of 450 phrases and a
// wildcard over 10^5 generated documents, each searched with the limit and
// without one. Prints, per query and limit, the median time of a result page
// (search, counts, the fields of the first ten results), whether the search
// was cut short, its counts and its best score:
// "query<TAB>limit_ms<TAB>median_ms<TAB>max_ms<TAB>cut<TAB>retrieved<TAB>merged<TAB>top_score".
//
//   engine_time_limit_bench COLLECTION [LIMIT_MS [DOCUMENTS [REPEATS]]]
//
// COLLECTION is made (from generated documents) when it does not exist, and
// kept for the next run.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "vdk.h"

namespace {

// Words "ba", "be", ... made of syllables; word k of the vocabulary.
std::string Word(int k) {
  static const char* const kSyllables[] = {"ba", "ke", "mi", "lo", "tu", "ra", "se", "di",
                                           "no", "pu", "ga", "fe", "vi", "zo", "hu", "ja"};
  std::string w;
  do {
    w += kSyllables[k % 16];
    k /= 16;
  } while (k > 0);
  return w;
}

constexpr int kVocabulary = 4000;

// Writes `documents` texts of 120 words drawn with a Zipf-like skew (a few
// words are very common, as in real text) and indexes them.
bool Generate(const std::string& collection, int documents) {
  std::string folder = collection + ".documents";
  std::filesystem::create_directories(folder);
  std::mt19937 random(42);
  std::vector<double> weights;
  for (int k = 1; k <= kVocabulary; ++k) weights.push_back(1.0 / k);
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  for (int d = 0; d < documents; ++d) {
    char name[64];
    std::snprintf(name, sizeof name, "/%03d", d / 1000);
    std::string sub = folder + name;
    if (d % 1000 == 0) std::filesystem::create_directories(sub);
    std::snprintf(name, sizeof name, "/d%06d.txt", d);
    std::ofstream out(sub + name);
    for (int w = 0; w < 120; ++w) out << Word(pick(random)) << (w % 12 == 11 ? ".\n" : " ");
  }
  auto sessionArg = VdkBlock<VdkSessionArg>();
  sessionArg.charmap = "utf8";
  VdkSession raw = nullptr;
  if (VdkSessionNew(&raw, &sessionArg) != VDK_OK) return false;
  VdkSessionPtr session(raw);
  auto create = VdkBlock<VdkCollectionCreateArg>();
  create.path = collection.c_str();
  if (VdkCollectionCreate(session.get(), &create) != VDK_OK) return false;
  auto open = VdkBlock<VdkCollectionOpenArg>();
  open.path = collection.c_str();
  VdkCollection c = nullptr;
  if (VdkCollectionOpen(session.get(), &c, &open) != VDK_OK) return false;
  const char* paths[] = {folder.c_str()};
  auto index = VdkBlock<VdkIndexArg>();
  index.pathCount = 1;
  index.paths = paths;
  index.batchSize = 5000;
  VdkIndexJob job = nullptr;
  if (VdkIndexStart(c, &index, &job) != VDK_OK) return false;
  VdkIndexJobPtr owned(job);
  bool ok = VdkIndexJobWait(job, nullptr) == VDK_OK;
  std::filesystem::remove_all(folder);
  return ok;
}

struct Page {
  bool ok = false;
  int cut = 0;
  int retrieved = 0;
  int merged = 0;
  std::string topScore;
};

Page ResultPage(VdkSession searchSession, const std::string& query) {
  Page page;
  auto arg = VdkBlock<VdkSearchArg>();
  arg.query = query.c_str();
  arg.maxDocs = -1;
  VdkSearch raw = nullptr;
  if (VdkSearchNew(searchSession, &raw, &arg) != VDK_OK) return page;
  VdkSearchPtr search(raw);
  auto infoArg = VdkBlock<VdkSearchInfoArg>();
  VdkSearchInfo* info = nullptr;
  if (VdkSearchGetInfo(raw, &infoArg, &info) != VDK_OK) return page;
  VdkSearchInfoPtr owned(info);
  page.cut = info->cutShort;
  page.retrieved = info->retrieved;
  page.merged = info->merged;
  int n = std::min(page.retrieved, 10);
  if (n > 0) {
    const char* names[] = {"score", "vdkvgwkey", "title", "date", nullptr};
    auto batchArg = VdkBlock<VdkDocReadArg>();
    batchArg.search = raw;
    batchArg.rankCount = n;
    batchArg.fieldCount = 4;
    batchArg.fieldNames = names;
    VdkDocBatch* batch = nullptr;
    if (VdkDocReadBatch(searchSession, &batchArg, &batch) != VDK_OK) return page;
    VdkDocBatchPtr b(batch);
    page.topScore = b->docCount > 0 ? b->values[0] : "";
  }
  page.ok = true;
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: engine_time_limit_bench COLLECTION [LIMIT_MS [DOCUMENTS [REPEATS]]]\n");
    return 2;
  }
  std::string collection = argv[1];
  int limit = argc > 2 ? std::atoi(argv[2]) : 100;
  int documents = argc > 3 ? std::atoi(argv[3]) : 100000;
  int repeats = argc > 4 ? std::atoi(argv[4]) : 5;
  struct stat st {};
  if (stat(collection.c_str(), &st) != 0) {
    std::fprintf(stderr, "generating and indexing %d documents into %s ...\n", documents,
                 collection.c_str());
    if (!Generate(collection, documents)) {
      std::fprintf(stderr, "engine_time_limit_bench: cannot build %s\n", collection.c_str());
      return 1;
    }
  }
  // 450 phrases of two common words each, and a wildcard that expands to
  // the session's limit of terms.
  std::string phrases;
  std::mt19937 random(7);
  for (int i = 0; i < 450; ++i) {
    if (i > 0) phrases += " OR ";
    phrases += '"';
    phrases += Word(static_cast<int>(random() % 60));
    phrases += ' ';
    phrases += Word(static_cast<int>(random() % 60));
    phrases += '"';
  }
  const std::vector<std::pair<std::string, std::string>> queries = {
      {"450 phrases", phrases}, {"wildcard b*", "b*"}, {"wildcard k* OR m*", "k* OR m*"}};
  for (int limitMs : {limit, 600000}) {
    auto sessionArg = VdkBlock<VdkSessionArg>();
    sessionArg.charmap = "utf8";
    sessionArg.searchTimeLimitMs = limitMs;
    VdkSession raw = nullptr;
    if (VdkSessionNew(&raw, &sessionArg) != VDK_OK) return 1;
    VdkSessionPtr session(raw);
    VdkSession searchSession = nullptr;
    auto ssArg = VdkBlock<VdkSearchSessionArg>();
    VdkSearchSessionNew(raw, &searchSession, &ssArg);
    auto openArg = VdkBlock<VdkCollectionOpenArg>();
    openArg.path = collection.c_str();
    VdkCollection c = nullptr;
    if (VdkCollectionOpen(raw, &c, &openArg) != VDK_OK) return 1;
    for (const auto& [name, query] : queries) {
      ResultPage(searchSession, query);  // warm the caches as a running server has them
      std::vector<double> times;
      Page page;
      for (int i = 0; i < repeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        page = ResultPage(searchSession, query);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
      }
      std::sort(times.begin(), times.end());
      std::printf("%s\t%d\t%.1f\t%.1f\t%d\t%d\t%d\t%s%s\n", name.c_str(), limitMs,
                  times[times.size() / 2], times.back(), page.cut, page.retrieved, page.merged,
                  page.topScore.c_str(), page.ok ? "" : "\tFAILED");
    }
  }
  return 0;
}
