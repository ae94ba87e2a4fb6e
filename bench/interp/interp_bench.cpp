// A results page of the usual shape: a header with five substitutions, #DO
// over a 50-row table of five columns (two of them HTML-escaped), one #IF a
// row, and a footer. "Loaded" reuses one record, whose template table keeps
// the template; "WithLoading" makes the record and reads the file each page.
// "ShippedSearchPage" runs the site's own search page over ten results.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "interp.h"

namespace {

std::string page;

void LineOutput(GlobalData*, const char* text) { page += text; }

// The page collects the text; messages, host commands and hooks do nothing.
const HostFunctions kBenchHost = {LineOutput, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr char kTemplate[] =
    "<html><head><title>$title</title></head><body>\n"
    "<h1>Results for $query(%h)</h1>\n"
    "<p>$count documents, page $pageNo of $pages</p>\n"
    "<table>\n"
    "#DO(RESULT)\n"
    "<tr><td>$rank</td><td><a href=\"$url\">$name(%h)</a></td><td>$size</td><td>$summary(%h)</td>\n"
    "#IF($score > 50) <td class=\"good\">$score</td>\n"
    "</tr>\n"
    "#DONE(RESULT)\n"
    "</table>\n"
    "<p>Made by RorAro</p></body></html>\n";

std::string TemplateDir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/interp-bench-XXXXXX";
    std::string d = std::string(mkdtemp(pattern)) + "/";
    std::ofstream(d + "results.hts") << kTemplate;
    return d;
  }();
  return dir;
}

char* Dup(const std::string& s) { return ZelStrDup(s.c_str()); }

void FillTable(GlobalData* g) {
  RepeatTabBuilder build(TabRepeatGetEmpty(g, "RESULT"));
  build.Columns({"rank", "url", "name", "size", "summary", "score"});
  for (int r = 0; r < 50; ++r) {
    char** row = build.AddRow();
    build.Set(row, 0, std::to_string(r + 1));
    build.Set(row, 1, "/doc?rank=" + std::to_string(r));
    build.Set(row, 2, "Document <" + std::to_string(r) + "> & notes");
    build.Set(row, 3, std::to_string(1000 + r * 37));
    build.Set(row, 4, "A summary with \"quotes\" & <tags> of row " + std::to_string(r));
    build.Set(row, 5, std::to_string((r * 7) % 100));
  }
  build.ShowFirstRow(g);
}

// A prototype record over the templates of `templDir` with the symbols a
// host would define for every page.
GlobalData* MakePrototype(const std::string& templDir,
                          std::initializer_list<std::pair<const char*, const char*>> symbols) {
  GlobalData* proto = GlobalDataInit(nullptr);
  proto->hostFunctions = &kBenchHost;
  proto->templDir = Dup(templDir);
  proto->maxWhile = 50;
  for (const auto& [name, value] : symbols) TabSymbAdd(proto, name, value, 0);
  return proto;
}

GlobalData* MakePrototype() {
  return MakePrototype(TemplateDir(), {{"title", "Search"},
                                       {"query", "a <b> c"},
                                       {"count", "1234"},
                                       {"pageNo", "2"},
                                       {"pages", "25"}});
}

void Release(GlobalData* g) {
  GlobalDataFree(g);
  std::free(g);
}

// Renders `name` once per iteration in a record of its own, as a host
// does, after fill(record).
template <class Fill>
void RenderEach(benchmark::State& state, GlobalData* proto, const char* name, Fill fill) {
  for (auto _ : state) {
    page.clear();
    GlobalData* g = GlobalDataInit(proto);
    fill(g);
    GeneratePage(g, name);
    Release(g);
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["pages/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ResultsPageLoaded(benchmark::State& state) {
  GlobalData* proto = MakePrototype();
  GlobalData* g = GlobalDataInit(proto);
  FillTable(g);
  for (auto _ : state) {
    page.clear();
    // The runs of a record are bounded for all its pages together; a host
    // makes a record per page.
    g->runs = 0;
    GeneratePage(g, "results.hts");
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["pages/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes/page"] = double(page.size());
  if (page.size() < 9000) state.SkipWithError("the page is not whole");
  Release(g);
  Release(proto);
}
BENCHMARK(BM_ResultsPageLoaded);

void BM_ResultsPageWithLoading(benchmark::State& state) {
  GlobalData* proto = MakePrototype();
  RenderEach(state, proto, "results.hts", FillTable);
  Release(proto);
}
BENCHMARK(BM_ResultsPageWithLoading);

#ifdef RORARO_SITE_TEMPLATES
// The shipped search page (English) over ten results with snippets and
// facets, as the host leaves them after #QUERY: the shape of the site's own
// pages (includes in the loop, many #IF and #DEFINE lines, "%u" links).
void FillSearchResults(GlobalData* g) {
  RepeatTabBuilder result(TabRepeatGetEmpty(g, "RESULT"));
  result.Columns({"DOC.title", "DOC.score", "DOC.vdkvgwkey", "DOC.source", "DOC.isodate",
                  "DOC.size", "DOC.mimetype", "DOC.snippet", "DOC.duplicates", "DOC.ZEL_Rank",
                  "DOC.ZEL_Source", "DOC.Highlights"});
  for (int r = 0; r < 10; ++r) {
    char** row = result.AddRow();
    std::string n = std::to_string(r);
    const std::string values[] = {"The red fox & the <dog> " + n,
                                  std::to_string(90 - r),
                                  "/usr/share/doc/fox" + n + "/README.html",
                                  "fox" + n + "/README.html",
                                  "2024-0" + std::to_string(1 + r % 9) + "-1" + n,
                                  std::to_string(12345 * (r + 1)),
                                  r % 2 ? "text/html" : "text/plain",
                                  "A quick \v{hl_on}red{hl_of}\v fox jumps over the lazy dog " + n,
                                  r == 3 ? "2" : "0",
                                  std::to_string(r),
                                  "docs",
                                  "red,fox"};
    for (size_t c = 0; c < std::size(values); ++c) result.Set(row, c, values[c]);
  }
  result.Publish(g);
  RepeatTabBuilder facets(TabRepeatGetEmpty(g, "FACETS"));
  facets.Columns({"Facet.Kind", "Facet.Value", "Facet.Count", "Facet.Filter"});
  const char* rows[][4] = {{"collection", "docs", "1234", "docs"},
                           {"type", "text/plain", "700", "type:text/plain"},
                           {"type", "text/html", "534", "type:text/html"},
                           {"age", "year", "1000", "date:year"}};
  for (auto& values : rows) {
    char** row = facets.AddRow();
    for (size_t c = 0; c < 4; ++c) facets.Set(row, c, values[c]);
  }
  facets.Publish(g);
}

void BM_ShippedSearchPage(benchmark::State& state) {
  GlobalData* proto = MakePrototype(RORARO_SITE_TEMPLATES, {{"Query", "red fox"},
                                                            {"Retrieved", "1234"},
                                                            {"ShardCount", "1"},
                                                            {"ShardsAnswered", "1"},
                                                            {"SearchID", "7"}});
  RenderEach(state, proto, "en/search.hts", FillSearchResults);
  state.counters["bytes/page"] = double(page.size());
  if (page.find("</html>") == std::string::npos) state.SkipWithError("the page is not whole");
  Release(proto);
}
BENCHMARK(BM_ShippedSearchPage);

// The shipped search page with no query: the page's own cost (its
// includes, texts and form), with the one collection #LOADINFO would list.
void BM_ShippedSearchPageNoQuery(benchmark::State& state) {
  GlobalData* proto = MakePrototype(RORARO_SITE_TEMPLATES, {});
  RenderEach(state, proto, "en/search.hts", [](GlobalData* g) {
    RepeatTabBuilder source(TabRepeatGetEmpty(g, "SOURCE"));
    source.Columns({"SourceName", "ProfileType", "SearchType", "SourceFields"});
    char** row = source.AddRow();
    const char* values[] = {"docs", "", "Search", "vdkvgwkey source date title size"};
    for (size_t c = 0; c < std::size(values); ++c) source.Set(row, c, values[c]);
    source.ShowFirstRow(g);
  });
  state.counters["bytes/page"] = double(page.size());
  if (page.find("</html>") == std::string::npos) state.SkipWithError("the page is not whole");
  Release(proto);
}
BENCHMARK(BM_ShippedSearchPageNoQuery);
#endif

}  // namespace

BENCHMARK_MAIN();
