// The page loop: the input up to its first zero byte is a template, the rest
// a query string whose parts become symbols, run the way dorvex runs a page.
// The host keeps nothing of the page. Templates may write any file they
// name, so the harness may write only beneath the folder it runs in; the
// template itself lives in a scratch folder there.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "interp.h"
#include "scratch.h"

#ifdef RORARO_FUZZ_REPLAY_DRIVER
constexpr bool kReplayDriver = true;
#else
constexpr bool kReplayDriver = false;
#endif

namespace {

std::string gScratch;

void LineOutput(GlobalData*, const char*) {}
void MessageOutput(GlobalData*, const char*) {}
int32_t Command(GlobalData*, ZelString*, uint32_t) { return 1; }
void ServerVariable(GlobalData*, const char* name, char* buffer, int size) {
  const char* value = name ? std::getenv(name) : nullptr;
  std::snprintf(buffer, size_t(size), "%s", value ? value : "");
}

const HostFunctions kFuzzHost = {LineOutput, MessageOutput, Command, ServerVariable,
                                 nullptr,    nullptr,       nullptr};

// #SLEEP would only make the fuzzer report timeouts.
bool Sleeps(std::string_view text) {
  static constexpr std::string_view kWord = "sleep";
  for (size_t i = 0; i + kWord.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < kWord.size() && std::tolower(static_cast<unsigned char>(text[i + k])) == kWord[k])
      ++k;
    if (k == kWord.size()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  gScratch = fuzz::MakeScratch("page-scratch");
  // Replaying saved inputs (the replay driver, or libFuzzer with -runs=0)
  // runs only templates someone has read; new ones need the fence.
  bool replay = kReplayDriver;
  for (int i = 1; i < *argc; ++i) replay = replay || std::strcmp((*argv)[i], "-runs=0") == 0;
  if (!fuzz::FenceWritesToCurrentFolder()) {
    std::fprintf(stderr, "page_fuzz: the kernel offers no write fence (landlock)%s\n",
                 replay ? "" : "; refusing to fuzz templates that can write any file");
    if (!replay) std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (Sleeps(input)) return -1;
  size_t zero = input.find('\0');
  std::string_view text = input.substr(0, zero);
  std::string query(zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1));
  {
    std::ofstream out(gScratch + "/t.hts", std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
  }

  GlobalData* proto = GlobalDataInit(nullptr);
  if (!proto) return 0;
  proto->templDir = ZelStrDup((gScratch + "/").c_str());
  proto->maxWhile = 50;
  proto->maxSubst = 100;
  proto->messages = 1;
  proto->hostFunctions = &kFuzzHost;
  GlobalData* page = GlobalDataInit(proto);
  GlobalDataFree(proto);
  std::free(proto);
  if (!page) return 0;
  // A query string may hold zero bytes of its own: each part up to one.
  for (size_t start = 0; start <= query.size();) {
    size_t end = query.find('\0', start);
    if (end == std::string::npos) end = query.size();
    QueryToSymbols(page, query.substr(start, end - start).c_str());
    start = end + 1;
  }
  GeneratePage(page, "t.hts");
  GlobalDataFree(page);
  std::free(page);
  return 0;
}
