// The shipped search pages (site/) on collections of the test: every page in
// every language, results with titles, snippets and paging that keeps the
// chosen collections, documents opened by their key, the collections page,
// and an indexing run through the indexing page.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "bridge_fixture.h"

namespace bridgetest {
namespace {

namespace fs = std::filesystem;

// The pages are served straight from the source tree, so a change to a template there shows up in
// these tests at once. The test of the language texts also reads the files under this folder
// itself.
const fs::path kTemplates = fs::path(RORARO_SOURCE_DIR) / "site" / "templates";

// Adds a collection "more" to the fixture's "data" and points the server at the shipped pages. The
// tests rely on exact numbers: "data" has 12 documents with the word alpha and "more" gives 4
// results for it, so a change to the files written here changes many expected counts.
class ShippedSiteTest : public BridgeTest {
 protected:
  // The base class goes first because it prepares the site folder that the files are written to.
  // If the collection cannot be built, the fatal failure ends SetUp and the test body is not run.
  void SetUp() override {
    BridgeTest::SetUp();
    // A second collection "more": an HTML page, a Markdown file, a script
    // and two copies of one text.
    site.Write("more/guide.html",
               "<html><head><title>Alpha field guide</title></head><body><h1>Guide</h1>"
               "<p>Where the alpha lives.</p></body></html>");
    // The first line looks like a script's but the file is Markdown, so its title must come from
    // the heading, "Alpha notes". The script after it has no heading and is listed by its file
    // name.
    site.Write("more/notes.md", "#!/no/shebang here\n\n# Alpha notes\n\nSome alpha notes.\n");
    site.Write("more/run.pl", "#!/usr/bin/perl -w\nprint \"alpha\";\n");
    // Same name and same bytes in two folders: they count as two documents of the collection but
    // as one result of a search.
    site.Write("more/a/copy.txt", "Twin text\nThe same alpha twin text.\n");
    site.Write("more/b/copy.txt", "Twin text\nThe same alpha twin text.\n");
    // About 250 kB, with the word heron once every 1,000 lines.
    std::string longText;
    // The lines with i = 0, 1000 and so on to 9000 carry the word, which makes exactly 10 hits.
    // None of the lines holds "alpha", so this file stays out of the counts for that word.
    for (int i = 0; i < 10000; ++i)
      longText +=
          (i % 1000 == 0 ? "A heron, line " : "Filler words, line ") + std::to_string(i) + ".\n";
    site.Write("more/long.txt", longText);
    ASSERT_TRUE(BuildCollection(site.File("coll2"), {site.File("more")}));
    Use("en");
  }

  // Writes the settings for the shipped site in the given language. Call it before the Server is
  // made. With `third` set, the collection "third" is opened from coll3, which the test must have
  // built itself. The first collection is not named here, as it comes from the fixture.
  void Use(const std::string& language, bool third = false) {
    if (third) {
      Configure({{"HTML", "Box", RORARO_SOURCE_DIR "/site/html"},
                 {"HTML", "TemplateBox", kTemplates.string()},
                 {"HTML", "Bogus", "bogus.hts"},
                 {"Server", "Language", language},
                 {"Fulltext", "CollectionCount", "3"},
                 {"Fulltext", "Name2", "more"},
                 {"Fulltext", "Path2", "./coll2"},
                 {"Fulltext", "Name3", "third"},
                 {"Fulltext", "Path3", "./coll3"}});
      return;
    }
    Configure({{"HTML", "Box", RORARO_SOURCE_DIR "/site/html"},
               {"HTML", "TemplateBox", kTemplates.string()},
               {"HTML", "Bogus", "bogus.hts"},
               {"Server", "Language", language},
               {"Fulltext", "CollectionCount", "2"},
               {"Fulltext", "Name2", "more"},
               {"Fulltext", "Path2", "./coll2"}});
  }
};

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa". `part` must not be empty, since an empty string matches at every position.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The href of the first link whose text or attributes contain `marker`,
// with its entities decoded.
std::string Link(const std::string& page, const std::string& marker) {
  // Looks backwards from the marker for the nearest href, so the marker has to stand after the
  // href: in the link's text or in a later attribute. With a marker in front of it, the href of an
  // earlier link would be returned.
  const size_t at = page.find(marker);
  // Both failures return a text in brackets instead of a path, so that a check on the link prints
  // what was looked for.
  if (at == std::string::npos) return "(no " + marker + ")";
  const size_t href = page.rfind("href=\"", at);
  if (href == std::string::npos) return "(no href before " + marker + ")";
  // The 6 is the length of href=" and the value runs to the next quote. From href="/a?x=1&amp;y=2"
  // this takes /a?x=1&amp;y=2, which the last line turns into /a?x=1&y=2, ready to be requested.
  // Other entities stay as they are.
  const std::string raw = page.substr(href + 6, page.find('"', href + 6) - href - 6);
  return std::regex_replace(raw, std::regex("&amp;"), "&");
}

// Reads in binary so that bytes and line ends stay as stored. A file that cannot be opened gives
// an empty string, which then fails the check on its content.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Three language settings, four ways to ask (no lang, or one of three) and five pages make 60
// requests. The lang parameter must win over the setting, and the setting must apply where there
// is none.
TEST_F(ShippedSiteTest, EveryPageExistsInEveryLanguageWithItsLangAndCharset) {
  // One text of each language that the page must show.
  const std::map<std::string, std::string> searchWord = {
      {"en", ">Search<"}, {"cs", ">Hledání<"}, {"de", ">Suche<"}};
  // The language is a setting, so each round writes the settings anew and starts a server of its
  // own.
  for (const std::string folder : {"en", "cs", "de"}) {
    Use(folder);
    Server server(site);
    ASSERT_TRUE(server.started());
    // The empty string stands for a request without a lang parameter, where the page must come in
    // the language of the setting.
    for (const std::string asked : {"", "en", "cs", "de"}) {
      const std::string lang = asked.empty() ? folder : asked;
      for (const char* page : {"start.hts", "search.hts?Query=alpha", "doc.hts?VdkVgwKey=x",
                               "collections.hts", "index.hts"}) {
        std::string path = std::string("/") + page;
        // The parameter is joined with ? or & depending on the page: /start.hts becomes
        // /start.hts?lang=cs, and /search.hts?Query=alpha becomes /search.hts?Query=alpha&lang=cs.
        if (!asked.empty())
          path += std::string(path.find('?') == std::string::npos ? "?" : "&") + "lang=" + asked;
        SCOPED_TRACE("Language " + folder + ": " + path);
        const std::string text = Page(server, path);
        // rfind with position 0 can match only at the very start, so this is a "begins with"
        // check: no blank line or other output of a template may come before the doctype.
        EXPECT_EQ(
            text.rfind(
                "<!DOCTYPE html>\n<html lang=\"" + lang + "\"><head><meta charset=\"utf-8\">", 0),
            0u)
            << text.substr(0, 300);
        EXPECT_NE(text.find("<meta name=\"viewport\""), std::string::npos);
        EXPECT_NE(text.find(searchWord.at(lang)), std::string::npos);
        EXPECT_EQ(Count(text, "<h1"), 1u);
        EXPECT_EQ(text.find("not found"), std::string::npos);
        EXPECT_NE(text.find("</body></html>"), std::string::npos);
        // The switch links to this page in the other languages only.
        for (const std::string other : {"en", "cs", "de"}) {
          // Compares two truths: the link must be there exactly when the language is not the one
          // of the page.
          const std::string link = "hreflang=\"" + other + "\"";
          EXPECT_EQ(text.find(link) != std::string::npos, other != lang) << other;
        }
      }
    }
    // The style sheet and the script come from the HTML box, not from the templates. One word
    // known to be in each shows that the right file was served.
    EXPECT_NE(Page(server, "/style.css").find("box-sizing"), std::string::npos);
    EXPECT_NE(Page(server, "/site.js").find("keydown"), std::string::npos);
    EXPECT_NE(Page(server, "/bogus.htm").find("<html lang=\"" + folder + "\">"), std::string::npos);
  }
}

// Four kinds of missing things are asked for under two settings and four ways to name the
// language, 32 answers in all. Each must be a 404 that still is a full page of the site, with the
// sentence for its kind in the right language.
TEST_F(ShippedSiteTest, MissingPagesFilesAndOriginalsAnswerInTheLanguageAskedFor) {
  site.Write("third/moving.txt", "Alpha that moves away\n");
  // The order matters: the file is indexed first and deleted afterwards, so the collection still
  // knows its key while the original is gone. That is what tells "moved" apart from a key that no
  // collection holds.
  ASSERT_TRUE(BuildCollection(site.File("coll3"), {site.File("third")}));
  fs::remove(site.File("third/moving.txt"));
  const std::string moved = site.File("third/moving.txt");
  const std::map<std::string, std::string> says = {
      {"page", "no page"},
      {"file", "no file"},
      {"original", "only the originals"},
      {"moved", "This file is no longer at <span class=\"path\">" + moved +
                    "</span>; index its folder again."}};
  // The inner keys must be the same as those of `request`, because the loop looks the sentence up
  // by the kind of the request. A missing key would make at() throw.
  const std::map<std::string, std::map<std::string, std::string>> sentence = {
      {"en", says},
      {"cs",
       {{"page", "nemá stránku"},
        {"file", "nemá soubor"},
        {"original", "jen originály"},
        {"moved", "už není na místě <span class=\"path\">" + moved + "</span>; indexujte"}}},
      {"de",
       {{"page", "keine Seite"},
        {"file", "keine Datei"},
        {"original", "Nur die Originale"},
        {"moved", "nicht mehr unter <span class=\"path\">" + moved + "</span>; indexieren"}}}};
  // The key of "original" names a file outside the collections, so it must be refused even if that
  // file exists on the machine.
  const std::map<std::string, std::string> request = {{"page", "/nosuchpage.hts"},
                                                      {"file", "/no-such-picture.png"},
                                                      {"original", "/original?key=%2Fetc%2Fpasswd"},
                                                      {"moved", "/original?key=" + moved}};
  // German is tested only as the language asked for, never as the setting. "cs" as a setting is
  // enough to show that English is not simply the fallback.
  for (const std::string setting : {"en", "cs"}) {
    Use(setting, true);
    Server server(site);
    ASSERT_TRUE(server.started());
    for (const std::string asked : {"", "en", "cs", "de"}) {
      const std::string lang = asked.empty() ? setting : asked;
      for (const auto& [kind, path] : request) {
        std::string url = path;
        if (!asked.empty())
          url += (url.find('?') == std::string::npos ? "?lang=" : "&lang=") + asked;
        SCOPED_TRACE(setting + " " + url);
        // The raw exchange is used because the status line is part of the check; Page gives the
        // page's text without it.
        const std::string answer = Exchange(server.port(), "GET " + url + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.0 404 ", 0), 0u) << answer.substr(0, 200);
        EXPECT_NE(answer.find("<html lang=\"" + lang + "\">"), std::string::npos);
        EXPECT_NE(answer.find("<header class=\"top\">"), std::string::npos) << answer;
        EXPECT_NE(answer.find(sentence.at(lang).at(kind)), std::string::npos) << answer;
        EXPECT_EQ(Count(answer, "<h1"), 1u);
      }
    }
    // A request cannot put its own path or kind into the page.
    const std::string answer =
        Page(server, "/nosuch.hts?MissingKind=moved&MissingPath=%3Cb%3E&MissingPage=%22x");
    // The request brings variables of its own, decoded to <b> and "x. Neither may appear in the
    // page, and the path shown must be the one that was really asked for.
    EXPECT_EQ(answer.find("<b>"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("\"x"), std::string::npos) << answer;
    EXPECT_NE(answer.find("/nosuch.hts"), std::string::npos) << answer;
  }
}

// The language switch links to the same request: the whole query string,
// commas and all, escaped for the attribute; an indexing start is left out.
TEST_F(ShippedSiteTest, LanguageLinksKeepTheWholeQuery) {
  // The server runs with the settings of SetUp, so these pages are English and the Czech link is
  // one of the two language links on each.
  Server server(site);
  ASSERT_TRUE(server.started());
  // The second request has raw <, > and a quote: these are escaped for the attribute, while %22
  // stays as it was sent. Its own lang=de is kept and lang=cs is added behind it. In the last case
  // the whole query goes, so that switching the language cannot start the indexing again.
  const struct {
    std::string request;
    std::string czechLink;
  } cases[] = {
      {"/search.hts?Query=alpha,beta&SortSpec=date+desc",
       "href=\"/search.hts?Query=alpha,beta&amp;SortSpec=date+desc&amp;lang=cs\""},
      {"/search.hts?Query=%22a%22&x=<b>\"&lang=de",
       "href=\"/search.hts?Query=%22a%22&amp;x=&lt;b&gt;&quot;&amp;lang=de&amp;lang=cs\""},
      {"/collections.hts", "href=\"/collections.hts?lang=cs\""},
      {"/index.hts?Start=1&Folder=/no-such-folder&Collection=data", "href=\"/index.hts?lang=cs\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string page = Page(server, c.request);
    // The link is compared as it stands in the page, entities included, since the escaping is what
    // is being tested. Link() would undo it.
    EXPECT_NE(page.find("hreflang=\"cs\" " + c.czechLink), std::string::npos) << page;
  }
}

// Compares names only, without a server: the T_ names used in the common templates against those
// defined in each language's texts.hts.
TEST_F(ShippedSiteTest, EveryLanguageDefinesEveryTextThePagesUse) {
  std::set<std::string> used;
  // Matches $T_Name and $$T_Name. Group 1 leaves the dollar signs out, so both forms give the same
  // name as the #DEFINE does.
  static const std::regex text(R"(\$\$?(T_[A-Za-z]+))");
  for (const auto& entry : fs::directory_iterator(kTemplates / "common")) {
    const std::string body = ReadText(entry.path());
    for (std::sregex_iterator it(body.begin(), body.end(), text), end; it != end; ++it)
      used.insert((*it)[1]);
  }
  // Guards the comparison below: if the pattern found nothing, two empty sets would be equal and
  // the test would pass without having tested anything.
  ASSERT_GT(used.size(), 50u);
  // A definition counts only in this exact form: one blank on each side of the name and a single
  // quote opening the value. A text defined in another form would be reported as missing.
  static const std::regex defined(R"(#DEFINE (T_[A-Za-z]+) ')");
  for (const char* lang : {"en", "cs", "de"}) {
    SCOPED_TRACE(lang);
    const std::string body = ReadText(kTemplates / lang / "texts.hts");
    std::set<std::string> names;
    for (std::sregex_iterator it(body.begin(), body.end(), defined), end; it != end; ++it)
      names.insert((*it)[1]);
    // Equality works in both directions: a text that the pages use and a language lacks fails, and
    // so does a text that is defined but no longer used.
    EXPECT_EQ(names, used);
  }
}

TEST_F(ShippedSiteTest, ResultsShowTitlesSnippetsAndOneEntryPerText) {
  Server server(site);
  ASSERT_TRUE(server.started());
  // Searching "more" alone keeps the 12 documents of "data" out, so every title of this collection
  // fits on the first page.
  const std::string page = Page(server, "/search.hts?Query=alpha&DeliverTo=more");
  // Titles: the HTML title, the Markdown heading, the file name for a
  // script, the underlined-free first line of prose.
  for (const char* title :
       {">Alpha field guide</a>", ">Alpha notes</a>", ">run.pl</a>", ">Twin text</a>"})
    EXPECT_NE(page.find(title), std::string::npos) << title << "\n" << page;
  EXPECT_EQ(page.find(">#!/usr/bin/perl -w</a>"), std::string::npos);
  // The two copies are one result that says so.
  EXPECT_EQ(Count(page, ">Twin text</a>"), 1u);
  // One entry stands for two files: the one it shows and "1 more place".
  EXPECT_NE(page.find("The same text is in 1 more place."), std::string::npos);
  // Six files make four results: the guide, the notes, the script and the twin text once. The long
  // text does not hold the word.
  EXPECT_NE(page.find("Results 1–4 of 4 for <b>alpha</b>"), std::string::npos) << page;
  // The line ends of the template are hidden in HTML comments, so that no blank appears between
  // the marked word and its neighbours. Changing the line breaks in the template changes this
  // string.
  EXPECT_NE(page.find("<p class=\"snippet\"><!--\n -->Guide Where the <!--\n "
                      "--><mark>alpha</mark><!--\n --> lives."),
            std::string::npos)
      << page;
  // Dates and sizes as the language writes them.
  const std::string de = Page(server, "/search.hts?Query=guide&lang=de");
  // German dates have two digits for day and month and no blanks, such as 05.03.2024. The actual
  // date depends on when the files were written, so only the form is checked.
  EXPECT_TRUE(std::regex_search(
      de,
      std::regex(R"(<span class="date">\d\d\.\d\d\.\d{4}</span> <span class="size">\d+ B</span>)")))
      << de;
  const std::string cs = Page(server, "/search.hts?Query=guide&lang=cs");
  // Czech dates have a blank after each point and need no leading zero, such as 5. 3. 2024.
  EXPECT_TRUE(
      std::regex_search(cs, std::regex(R"(<span class="date">\d{1,2}\. \d{1,2}\. \d{4}</span>)")))
      << cs;
}

// A search the time limit cut short says so (the engine's seam cuts it
// after two documents, as the clock would).
TEST_F(ShippedSiteTest, SearchCutShortByTheTimeLimitSaysSo) {
  {
    // The server takes the variable over when it starts, so it is set just before and removed
    // right after. Left in place it would also cut the searches of the second server, which has to
    // show that an ordinary search carries no such notice.
    setenv("RORARO_ENGINE_CUT_AFTER", "2", 1);
    Server server(site);
    unsetenv("RORARO_ENGINE_CUT_AFTER");
    ASSERT_TRUE(server.started());
    EXPECT_NE(Page(server, "/search.hts?Query=alpha").find("was cut short"), std::string::npos);
  }
  // The inner block has ended the first server by now. This one starts without the variable.
  Server normal(site);
  ASSERT_TRUE(normal.started());
  EXPECT_EQ(Page(normal, "/search.hts?Query=alpha").find("was cut short"), std::string::npos);
}

// Follows the page's own links instead of building them, so that what the links carry is tested
// along with the pages they lead to.
TEST_F(ShippedSiteTest, PagingKeepsTheCollectionsEvenWhenTheSearchExpired) {
  Server server(site);
  ASSERT_TRUE(server.started());
  // 12 results at 5 to a page make three pages: 1–5, 6–10 and 11–12. The first must not offer a
  // previous one.
  std::string page = Page(server, "/search.hts?Query=alpha&ResultCount=5&DeliverTo=data");
  EXPECT_NE(page.find("Results 1–5 of 12 for <b>alpha</b>"), std::string::npos) << page;
  EXPECT_NE(page.find("Page 1 of 3"), std::string::npos);
  EXPECT_EQ(page.find("Previous"), std::string::npos);
  const std::string next = Link(page, "Next &raquo;");
  // The & after the value makes sure that the whole name is "data" and not just the beginning of a
  // longer one.
  EXPECT_NE(next.find("DeliverTo=data&"), std::string::npos) << next;
  page = Page(server, next);
  EXPECT_NE(page.find("Results 6–10 of 12"), std::string::npos) << page;
  const std::string previous = Link(page, "&laquo; Previous");
  // "&ResultOffset=0" is 15 characters long, so the link must end in exactly this: from results
  // 6–10 the step back leads to the first result.
  EXPECT_EQ(previous.substr(previous.size() - 15), "&ResultOffset=0") << previous;
  // The search is pushed out of the cache: the same link runs the same
  // search again, over the same collection (the other one holds 4 more).
  for (int i = 0; i < 7; ++i) Page(server, "/search.hts?Query=fox" + std::to_string(i));
  page = Page(server, next);
  EXPECT_NE(page.find("Results 6–10 of 12"), std::string::npos) << page;
  // The form must show the choice as well: "data" is ticked and "more" is offered without a tick.
  EXPECT_NE(page.find("value=\"data\" checked>"), std::string::npos);
  EXPECT_NE(page.find("value=\"more\">"), std::string::npos);
  // Without a choice both collections are searched: 12 + 4 = 16.
  EXPECT_NE(Page(server, "/search.hts?Query=alpha").find("of 16 for"), std::string::npos);
}

// The note belongs only on pages where collections share texts, so the test asks once with
// separate collections and once with overlapping ones.
TEST_F(ShippedSiteTest, OverlappingCollectionsSayWhyTheirCountsDoNotAddUp) {
  const std::string note = "A text that several collections hold is one result, counted in each.";
  {
    // "data" and "more" have no text in common, so their counts add up and the note must be
    // absent.
    Server server(site);
    ASSERT_TRUE(server.started());
    EXPECT_EQ(Page(server, "/search.hts?Query=alpha").find(note), std::string::npos);
  }
  // "twin" is "data" again: every text of it is in both.
  Configure({{"HTML", "Box", RORARO_SOURCE_DIR "/site/html"},
             {"HTML", "TemplateBox", kTemplates.string()},
             {"Fulltext", "CollectionCount", "2"},
             {"Fulltext", "Name2", "twin"},
             {"Fulltext", "Path2", "./coll"}});
  // The block above has ended the first server. This one reads the new settings, in which two
  // names stand for the same folder ./coll.
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string page = Page(server, "/search.hts?Query=alpha");
  // "twin" counts all 12 documents, just as "data" does, while the results list each text once.
  // That difference is what the note explains.
  EXPECT_NE(page.find(">twin</a> <span class=\"n\">12</span>"), std::string::npos) << page;
  EXPECT_NE(page.find(note), std::string::npos) << page;
}

// Counts, links and paging of the filters, on a set of documents whose types are known: 17
// results, of which 2 are HTML.
TEST_F(ShippedSiteTest, FiltersShowCountsNarrowByClickAndStayWhilePaging) {
  // Adds one HTML page to the fixture's documents and indexes them all into coll3. That makes 13
  // documents with the word where "data" had 12.
  site.Write("docs/page.html",
             "<html><head><title>Alpha page</title></head><body>alpha</body></html>");
  ASSERT_TRUE(BuildCollection(site.File("coll3"), {site.File("docs")}));
  // Name1 and Path1 put the new coll3 in the place of the fixture's own collection under the same
  // name, "data".
  Configure({{"HTML", "Box", RORARO_SOURCE_DIR "/site/html"},
             {"HTML", "TemplateBox", kTemplates.string()},
             {"Fulltext", "CollectionCount", "2"},
             {"Fulltext", "Name1", "data"},
             {"Fulltext", "Path1", "./coll3"},
             {"Fulltext", "Name2", "more"},
             {"Fulltext", "Path2", "./coll2"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  std::string page = Page(server, "/search.hts?Query=alpha&ResultCount=5");
  EXPECT_NE(page.find("Results 1–5 of 17 for"), std::string::npos) << page;
  // Counts by collection, by type and by age (every file is new).
  for (const char* count :
       {">data</a> <span class=\"n\">13</span>", ">more</a> <span class=\"n\">4</span>",
        ">text</a> <span class=\"n\">15</span>", ">HTML</a> <span class=\"n\">2</span>",
        ">in the last week</a> <span class=\"n\">17</span>"})
    EXPECT_NE(page.find(count), std::string::npos) << count;
  // Every file was written just now, so an age that no result has must not be offered as a filter.
  EXPECT_EQ(page.find("more than a year ago"), std::string::npos);
  // An age alone narrows too (every file is of this week).
  EXPECT_NE(Page(server, Link(page, ">in the last week</a>")).find("Results 1–10 of 17 for"),
            std::string::npos);
  // The 2 HTML pages are the one added above and the guide in "more". Following the link must give
  // as many results as the count beside it promised.
  page = Page(server, Link(page, ">HTML</a>"));
  EXPECT_NE(page.find("Results 1–2 of 2 for"), std::string::npos) << page;
  // The filter in force is shown as plain text marked aria-current and no longer as a link.
  EXPECT_NE(
      page.find("<li><span aria-current=\"true\">HTML</span> <span class=\"n\">2</span></li>"),
      std::string::npos);
  // A type filter stays while paging and sorting.
  page = Page(server, "/search.hts?Query=alpha&ResultCount=5&TypeFilter=mimetype%3Atext%2Fplain");
  // 17 results less the 2 HTML pages leave 15, which at 5 to a page are three pages.
  EXPECT_NE(page.find("Results 1–5 of 15 for"), std::string::npos) << page;
  // "Page " stands in a span of its own before the number, so the marker has to include that
  // markup to find the link to page 3.
  const std::string third = Link(page, "<span class=\"vh\">Page </span>3</a>");
  EXPECT_NE(third.find("TypeFilter=mimetype%3Atext%2Fplain&"), std::string::npos) << third;
  EXPECT_NE(Page(server, third).find("Results 11–15 of 15 for"), std::string::npos);
  const std::string newest = Link(page, ">newest first</a>");
  // Both parameters must be in the link: the new sort order and the filter already chosen. The
  // trailing & again makes sure of the whole value.
  EXPECT_NE(newest.find("SortSpec=date+desc&TypeFilter=mimetype%3Atext%2Fplain&"),
            std::string::npos)
      << newest;
  EXPECT_NE(Page(server, newest).find("<span aria-current=\"true\">newest first</span>"),
            std::string::npos);
}

// A link to a document must work on its own, as a bookmark would, without help from the search
// that produced it.
TEST_F(ShippedSiteTest, DocumentLinksNameTheDocumentAndSurviveTheSearch) {
  Server server(site);
  ASSERT_TRUE(server.started());
  std::string page = Page(server, "/search.hts?Query=fox");
  const std::string link = Link(page, ">The quick brown fox</a>");
  // Fatal, because the rest of the test opens this link.
  ASSERT_NE(link.find("/doc.hts?VdkVgwKey="), std::string::npos) << page;
  // A link with a search's number would stop working once the server has dropped that search.
  EXPECT_EQ(link.find("SearchID"), std::string::npos);
  // Ten later searches change nothing: the link names the document.
  for (int i = 0; i < 10; ++i) Page(server, "/search.hts?Query=alpha" + std::to_string(i));
  page = Page(server, link);
  EXPECT_NE(page.find("<h1>The quick brown fox</h1>"), std::string::npos) << page;
  // The hits are worked out again from the key and the query in the link: fox stands once in the
  // first line and twice in the second.
  EXPECT_NE(page.find("3 hits for <b>fox</b>"), std::string::npos) << page;
  EXPECT_NE(page.find("data-hit=\"next\""), std::string::npos);
  // The line ends of the template fall inside comments.
  EXPECT_NE(page.find("<pre class=\"doc\" tabindex=\"0\" aria-label=\"Document text\"><!--\n "
                      "-->The quick brown "
                      "<!--\n --><mark id=\"hit1\">fox</mark><!--\n -->\nA <!--\n --><mark "
                      "id=\"hit2\">fox</mark>"),
            std::string::npos)
      << page;
  // The last line end before </pre> is inside a comment too, so the template adds no line to the
  // text shown.
  EXPECT_NE(page.find("<mark id=\"hit3\">fox</mark><!--\n --> runs.\n<!--\n--></pre>"),
            std::string::npos);
  // A query the document no longer matches still opens it; a key no open
  // collection has says that the document is gone.
  page = Page(server, "/doc.hts?VdkVgwKey=" + site.File("docs/fox.txt") + "&Query=walrus");
  EXPECT_NE(page.find("<h1>The quick brown fox</h1>"), std::string::npos) << page;
  EXPECT_NE(page.find("This document no longer matches <b>walrus</b>."), std::string::npos) << page;
  page = Page(server, "/doc.hts?VdkVgwKey=" + site.File("docs/gone.txt") + "&Query=fox&lang=de");
  EXPECT_NE(page.find("Dieses Dokument ist in keiner geöffneten Sammlung mehr."), std::string::npos)
      << page;
  // No empty frame either: a document that is gone must not leave a <pre> behind.
  EXPECT_EQ(page.find("<pre"), std::string::npos);
}

// Starts from the twin text, which has a copy, so the test can see that neither the document
// itself nor its copy is offered as similar to it.
TEST_F(ShippedSiteTest, SimilarDocumentsComeFromTheSameCollectionsWithoutCopies) {
  Server server(site);
  ASSERT_TRUE(server.started());
  std::string page = Page(server, "/search.hts?Query=twin&DeliverTo=more&lang=de");
  const std::string like = Link(page, "ähnliche Dokumente");
  // The document is named by its key, an absolute path, so the value begins with an escaped slash.
  EXPECT_EQ(like.rfind("/search.hts?SimilarTo=%2F", 0), 0u) << like;
  // The search was limited to "more", and the search for similar documents must stay within the
  // same collection.
  EXPECT_NE(like.find("DeliverTo=more"), std::string::npos) << like;
  page = Page(server, like);
  EXPECT_NE(page.find("ähnlich wie"), std::string::npos) << page;
  EXPECT_EQ(page.find(">Twin text</a>"), std::string::npos) << page;  // neither it nor its copy
  EXPECT_NE(page.find("<ol class=\"results\""), std::string::npos) << page;
  // Both share the word alpha with the twin text. The documents of "data" hold it too and would
  // appear if the limit to "more" were lost, which the check below the loop would notice.
  for (const std::string row : {"Alpha field guide", "Alpha notes"})
    EXPECT_NE(page.find(">" + row + "</a>"), std::string::npos) << row;
  EXPECT_EQ(page.find("Alpha document"), std::string::npos) << "another collection's document";
  // A document opened from them is shown, and leads back to them.
  const std::string doc = Page(server, Link(page, ">Alpha notes</a>"));
  EXPECT_NE(doc.find("<h1>Alpha notes</h1>"), std::string::npos) << doc;
  // The document page's back link must lead to the list of similar documents, not to an ordinary
  // search.
  EXPECT_NE(Link(doc, "&laquo; ").find("SimilarTo=%2F"), std::string::npos) << doc;
}

// Tests the two outputs meant for programs, where the media type, the first bytes and the escaping
// have to be exact.
TEST_F(ShippedSiteTest, OpenSearchDescriptionAndJsonResultsForScripts) {
  // The text holds what needs escaping in JSON or in a page: quotes, a backslash, markup, a line
  // end and a tab. Its first line has 26 bytes and its second 19, which is the size of 45 expected
  // below.
  site.Write("third/quote.txt", "Quoted \"alpha\" \\ back <b>\nA line\twith a tab.\n");
  ASSERT_TRUE(BuildCollection(site.File("coll3"), {site.File("third")}));
  Use("en", true);
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string port = std::to_string(server.port());
  std::string answer = Exchange(server.port(), "GET /opensearch.xml?lang=de HTTP/1.0\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK", 0), 0u) << answer;
  EXPECT_NE(answer.find("Content-type: application/opensearchdescription+xml; charset=utf-8"),
            std::string::npos);
  // The blank line ends the headers and the XML declaration must follow at once, because XML
  // allows nothing before it. A line end left over from a template would break the file.
  EXPECT_NE(
      answer.find("\r\n\r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpenSearchDescription"),
      std::string::npos);
  // In XML the & between the parameters has to be written as &amp;. The language of the request is
  // carried on into the searches made through the description.
  EXPECT_NE(answer.find("template=\"http://127.0.0.1:" + port +
                        "/search.hts?Query={searchTerms}&amp;lang=de\""),
            std::string::npos)
      << answer;
  // The start page has to announce the description, as this link is how a browser finds it.
  EXPECT_NE(Page(server, "/start.hts")
                .find("<link rel=\"search\" type=\"application/"
                      "opensearchdescription+xml\" title=\"RorAro\" "
                      "href=\"/opensearch.xml\">"),
            std::string::npos);
  // A request cannot choose the media type.
  EXPECT_NE(Exchange(server.port(), "GET /start.hts?ContentType=text/plain HTTP/1.0\r\n\r\n")
                .find("Content-type: text/html"),
            std::string::npos);
  answer =
      Exchange(server.port(), "GET /search.json.hts?Query=quoted&DeliverTo=third HTTP/1.0\r\n\r\n");
  EXPECT_NE(answer.find("Content-type: application/json; charset=utf-8"), std::string::npos);
  const std::string body = Split(answer).body;
  // Only the start is compared, so the fields that follow may vary.
  EXPECT_EQ(body.rfind("{\"query\": \"quoted\", \"total\": 1, \"offset\": 0, ", 0), 0u) << body;
  EXPECT_NE(body.find("\"snippet\": \"Quoted \\\"alpha\\\" \\\\ back \\u003cb\\u003e A line"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("\"key\": \"" + site.File("third/quote.txt") + "\""), std::string::npos);
  EXPECT_NE(body.find("\"path\": \"quote.txt\""), std::string::npos);
  EXPECT_NE(body.find("\"title\": \"quote.txt\", "), std::string::npos) << body;
  EXPECT_NE(body.find("\"size\": 45, "), std::string::npos) << body;
  EXPECT_NE(body.find("\"score\": "), std::string::npos);
  // JSON does not allow raw control characters within strings, so a tab that came through would
  // make the answer unreadable for a parser.
  EXPECT_EQ(body.find('\t'), std::string::npos) << "a raw tab in a JSON string";
  // The end is checked as well: the list of results and the object around it must both be closed.
  EXPECT_EQ(body.substr(body.size() - 3), "]}\n");
  // Errors in JSON as well.
  EXPECT_NE(Page(server, "/search.json.hts?Query=size:abc")
                .find("{\"query\": \"size:abc\", "
                      "\"error\": -34, \"message\": "),
            std::string::npos);
}

// Uses the long text of SetUp, with its 10 hits spread evenly, to check that parts split the text
// but not the numbering of the hits.
TEST_F(ShippedSiteTest, LongDocumentComesAPartAtATime) {
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string key = "/doc.hts?VdkVgwKey=" + site.File("more/long.txt") + "&Query=heron";
  std::string page = Page(server, key);
  // The whole file has about 250,000 bytes, so a page below this limit cannot hold all of it.
  EXPECT_LT(page.size(), 130000u);
  EXPECT_NE(page.find("<span>Part 1 of 3</span>"), std::string::npos) << page.substr(0, 3000);
  // Hits are numbered through the whole document: the next part goes on
  // from the last hit of this one.
  int last = 0;
  // `last` ends up as the highest hit number on this part. It is found out rather than fixed, so
  // that the exact place of the cut does not matter.
  for (int i = 1; i <= 10; ++i)
    if (page.find("<mark id=\"hit" + std::to_string(i) + "\">heron</mark>") != std::string::npos)
      last = i;
  // Three parts share 10 hits, so the first should have at least 3. Fewer than 10 shows that the
  // others really were left for later parts.
  EXPECT_GE(last, 3);
  EXPECT_LT(last, 10);
  page = Page(server, Link(page, "Next part &raquo;"));
  EXPECT_NE(page.find("<span>Part 2 of 3</span>"), std::string::npos);
  // If part 1 ended with hit 4, part 2 must not show hit 4 again and must begin with hit 5.
  EXPECT_EQ(page.find("id=\"hit" + std::to_string(last) + "\""), std::string::npos);
  EXPECT_NE(page.find("<mark id=\"hit" + std::to_string(last + 1) + "\">heron</mark>"),
            std::string::npos)
      << page.substr(0, 3000);
  EXPECT_EQ(page.find("line 10.\n"), std::string::npos);
  EXPECT_NE(page.find("&laquo; Previous part</a>"), std::string::npos);
  // Every part counts the hits of the whole document, and where its own
  // begin ("hit N of 10" counts from there).
  EXPECT_NE(page.find("data-first=\"" + std::to_string(last) + "\" data-total=\"10\""),
            std::string::npos);
  EXPECT_NE(page.find("</span>10 hits for <b>heron</b>"), std::string::npos);
  // A document page that names no document says so instead of showing one.
  for (const char* lang : {"en", "cs"}) {
    // This request has a query but no VdkVgwKey. The page must say so in its own language.
    page = Page(server, std::string("/doc.hts?Query=heron&lang=") + lang);
    EXPECT_EQ(page.find("<pre class=\"doc\""), std::string::npos) << page;
    EXPECT_NE(page.find(std::string(lang) == "en" ? "No document was named." : "Nebyl zadán"),
              std::string::npos)
        << page;
  }
}

// One server answers all of these: queries that are wrong, empty or without results, a very long
// one, a misspelt one, and then the collections and start pages.
TEST_F(ShippedSiteTest, BadQueryNoResultsAndCollectionsAreExplained) {
  Server server(site);
  ASSERT_TRUE(server.started());
  // Each kind of bad query says what is wrong with it, in the page's language.
  const struct {
    // The text is put into the address as it is, so it must already be escaped for a URL. It can
    // also bring further parameters, as the case with lang=de does.
    const char* query;
    const char* says;
  } bad[] = {
      {"dog+AND", "<p class=\"error\" role=\"alert\">The query cannot be read: AND, OR and NOT"},
      {"date:2023-13",
       "<p class=\"error\" role=\"alert\">A date or size in the query cannot be read."},
      {"size:huge..2M&lang=de", "<p class=\"error\" role=\"alert\">Ein Datum oder eine Größe"},
      {"size:abc", "<p class=\"error\" role=\"alert\">A date or size in the query cannot be read."},
      {"size:2M..10k", "the smaller size first."},
      {"%28%28%28", "<p class=\"error\" role=\"alert\">The query cannot be read:"},
      {"%20%20%20",
       "<p class=\"note\" role=\"status\">The query is empty: type at least one word.</p>"},
  };
  // Whatever is wrong, the page must not show the engine's status and must not open a list of
  // results.
  for (const auto& b : bad) {
    const std::string page = Page(server, std::string("/search.hts?Query=") + b.query);
    EXPECT_NE(page.find(b.says), std::string::npos) << b.query << "\n" << page;
    EXPECT_EQ(page.find("engine status"), std::string::npos);
    EXPECT_EQ(page.find("<ol class=\"results\""), std::string::npos) << b.query;
  }
  EXPECT_NE(Page(server, "/search.hts?Query=zzzz").find("No document matches <b>zzzz</b>."),
            std::string::npos);
  // A long query is cut in the heading and the title, not in the search box.
  std::string longQuery = "alpha";
  while (longQuery.size() < 2000) longQuery += "+alpha";
  // The query is built of whole words up to a little over 2,000 characters.
  std::string page = Page(server, "/search.hts?Query=" + longQuery);
  std::string shown;
  // Thirteen times "alpha " makes 78 bytes. A fourteenth word would go beyond 80, so the cut comes
  // here and the dots follow the last blank.
  for (int i = 0; i < 13; ++i) shown += "alpha ";
  shown += "…";  // whole words up to 80 bytes
  EXPECT_NE(page.find("<title>" + shown + " – Search – RorAro</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<b>" + shown + "</b></h2>"), std::string::npos);
  EXPECT_NE(page.find("value=\"alpha alpha"), std::string::npos);
  // The suggestion is a link that searches for the corrected word, and its sentence is in the
  // language of the page.
  EXPECT_NE(
      Page(server, "/search.hts?Query=alpah&lang=cs")
          .find("<p class=\"suggest\">Měli jste na mysli <a href=\"/search.hts?Query=alpha&amp;"),
      std::string::npos);
  // Excluded words alone exclude.
  EXPECT_NE(Page(server, "/search.hts?Query=-alpha&DeliverTo=data")
                .find("Results 1–1 of 1 for <b>-alpha</b>"),
            std::string::npos);
  // The collections chosen stay chosen in the form.
  EXPECT_NE(Page(server, "/search.hts?DeliverTo=data").find("value=\"data\" checked>"),
            std::string::npos);
  // The names are compared as a whole: "database" begins with "data" but must not tick it.
  EXPECT_NE(Page(server, "/search.hts?DeliverTo=database").find("value=\"data\">"),
            std::string::npos);
  page = Page(server, "/collections.hts");
  // The entire row is compared, with a pattern for the changing date. 13 documents are the 12 with
  // the word alpha and the one that the search for -alpha found above.
  EXPECT_TRUE(std::regex_search(
      page,
      std::regex(
          R"(<th scope="row">data</th><td class="num" data-label="Documents">13</td><td data-label="Last indexed"><span class="date">\d{4}-\d\d-\d\d \d\d:\d\d</span></td><td class="path" data-label="Folder">\./coll</td><td class="watch" data-label="Watched">no</td><td class="fields" data-label="Fields">path, path in the folder, date, title, size, type)")))
      << page;
  page = Page(server, "/start.hts");
  // Compares positions: the search field has to come before the first heading of a section. A
  // missing field fails too, since npos is larger than any position.
  EXPECT_LT(page.find("name=\"Query\""), page.find("<h2"));
  // Here the files count: the two copies are two documents, so "more" has 6 although it gives
  // fewer entries in a list of results.
  EXPECT_NE(page.find("<b>more</b></a>\n<span class=\"meta\">6 documents"), std::string::npos)
      << page;
}

// Starts a run from the page and follows it to its end. The folder has one good file, one broken
// one and one link that leads outside.
TEST_F(ShippedSiteTest, IndexingPageRunsAndListsBadKeys) {
  site.Write("extra/gnu.txt", "A gnu grazes\n");
  site.Write("extra/broken.pdf", "%PDF-1.4\nno pdf");
  site.Write("elsewhere/notes.txt", "not in the folder\n");
  // A relative link is resolved from its own folder, so from extra/ it leads to elsewhere/,
  // outside the folder being indexed.
  std::filesystem::create_symlink("../elsewhere/notes.txt", site.File("extra/notes.txt"));
  Server server(site);
  ASSERT_TRUE(server.started());
  std::string page =
      Page(server, "/index.hts?Start=1&Collection=data&Folder=" + site.File("extra"));
  EXPECT_EQ(page.find("class=\"error\""), std::string::npos) << page;
  // The run goes on in the background while the pages are asked for. Start=1 is sent once and
  // Watch=1 only follows the run. 200 rounds of 50 ms allow some ten seconds, after which the
  // checks fail with the last page.
  for (int i = 0; i < 200 && page.find("finished.") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    page = Page(server, "/index.hts?Watch=1&Collection=data");
  }
  EXPECT_NE(page.find("Indexing into <b>data</b>: finished."), std::string::npos) << page;
  // The good text is the one indexed and the PDF the one failed. The link is in none of these
  // numbers and has a line of its own, checked next.
  EXPECT_NE(page.find("<p class=\"counts\" role=\"status\">indexed 1 &middot; unchanged 0 &middot; "
                      "skipped (no documents) 0 &middot; failed 1 &middot; removed 0</p>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<p class=\"note\">Links to files outside the folder, left out: 1</p>"),
            std::string::npos)
      << page;
  // Each bad file with its reason.
  EXPECT_NE(page.find("<li><span class=\"path\">" + site.File("extra/broken.pdf") +
                      "</span> <span class=\"new\">new in this run</span> <span class=\"why\">PDF "
                      "cannot be opened</span></li>"),
            std::string::npos)
      << page;
  // The new document must be found by the same server without a restart.
  EXPECT_NE(Page(server, "/search.hts?Query=gnu").find("Results 1–1 of 1"), std::string::npos);
}

// Following a collection that no run has indexed since the start: the page
// says so instead of showing 0 % and reloading forever.
TEST_F(ShippedSiteTest, IndexingPageOfACollectionWithoutARunSaysSo) {
  // "data" is open and has documents, but the fixture built it before the server started, so this
  // server has no run to report.
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string page = Page(server, "/index.hts?Watch=1&Collection=data");
  EXPECT_NE(page.find("No indexing run of this collection since the server started: <b>data</b>"),
            std::string::npos)
      << page;
  // A page that reloads itself would wait for a run that does not exist, and a progress bar would
  // suggest one.
  EXPECT_EQ(page.find("http-equiv=\"refresh\""), std::string::npos) << page;
  EXPECT_EQ(page.find("<progress"), std::string::npos) << page;
}

// A run that a full disk stopped (the engine's fault seam) says why, and
// not that every document could be read.
TEST_F(ShippedSiteTest, IndexingPageOfARunStoppedByAFullDiskDoesNotClaimEveryDocumentWasRead) {
  site.Write("extra/gnu.txt", "A gnu grazes\n");
  // Set only around the start of the server, so that no later server of this process inherits the
  // fault.
  setenv("RORARO_ENGINE_FAIL_AT", "index-commit", 1);
  Server server(site);
  unsetenv("RORARO_ENGINE_FAIL_AT");
  ASSERT_TRUE(server.started());
  std::string page =
      Page(server, "/index.hts?Start=1&Collection=data&Folder=" + site.File("extra"));
  // Waits until the page stops reloading itself instead of waiting for "finished.", since a run
  // that failed need not say that.
  for (int i = 0; i < 200 && page.find("http-equiv=\"refresh\"") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    page = Page(server, "/index.hts?Watch=1&Collection=data");
  }
  // This is the system's own message for a full disk. It has to reach the page as the reason.
  EXPECT_NE(page.find("No space left on device"), std::string::npos) << page;
  EXPECT_EQ(page.find("Every document could be read."), std::string::npos) << page;
}

// First come names and requests that must be refused, then good requests with the same server, so
// that a refusal that left something behind would show up in the later steps.
TEST_F(ShippedSiteTest, IndexingPageRefusesBadRequestsBeforeAnyWorkAndKeepsTheFields) {
  // This folder has several uses: as a place that is already taken, as a path with a file in the
  // middle, and at the end as the folder that is really indexed.
  site.Write("exists/x.txt", "x\n");
  Server server(site);
  ASSERT_TRUE(server.started());
  const std::string missing = site.File("no-such-folder");
  // Each case has one thing wrong and is otherwise complete, so that the message expected is the
  // one for that fault. /tmp serves as a folder that exists. In exists/x.txt/sub a file stands
  // where a folder would be needed, so nothing can be created below it.
  const struct {
    std::string query;
    const char* says;
  } cases[] = {
      {"Collection=data&Folder=" + missing, "There is no folder of that name"},
      {"Collection=data", "Give the folder to index."},
      {"Collection=nosuch&Folder=/tmp", "Choose a collection."},
      {"Create=1&Collection=data&NewPath=" + site.File("new") + "&Folder=/tmp",
       "A collection of that name is already open"},
      {"Create=1&NewPath=" + site.File("new") + "&Folder=/tmp", "Give the new collection a name."},
      {"Create=1&Collection=fresh&Folder=/tmp",
       "Give the folder in which the new collection is to be kept."},
      {"Create=1&Collection=fresh&NewPath=" + site.File("exists") + "&Folder=/tmp",
       "Something already exists"},
      {"Create=1&Collection=fresh&NewPath=" + site.File("exists/x.txt/sub") + "&Folder=/tmp",
       "The collection folder cannot be created there"},
      {"Collection=data&Folder=" + site.File("exists/x.txt"), "That is a file, not a folder"},
  };
  // Names outside the rule are refused before anything is made; the rest
  // pass on to the next check (here: no collection folder given).
  const std::string badName = "A collection name may hold letters, digits, blanks";
  // One character more than the 64 that a name may have.
  const std::string longName(65, 'x');
  std::string czech64;
  for (int i = 0; i < 64; ++i) czech64 += "%C5%BE";  // 64 times "ž": 128 bytes
  // The names are written as in a URL: %2F is a slash, %5C a backslash, %3B a semicolon, and + a
  // blank. 64 times "ž" is 128 bytes and still good, while one more letter is refused, so the
  // limit counts characters and not bytes.
  const struct {
    std::string name;
    bool good;
  } names[] = {
      {"a%2Fb", false},
      {"%3Cb%3Ex%3C%2Fb%3E", false},
      {".hidden", false},
      {"a%5Cb", false},
      {"tab%09in", false},
      {"nul%01", false},
      {longName, false},
      {"semi%3Bcolon", false},
      {"sp+ace", true},
      {"my-coll_2.old", true},
      {std::string(64, 'y'), true},
      {czech64, true},
      {czech64 + "x", false},
      {"%C5%BElu%C5%A5ou%C4%8Dk%C3%BD+k%C5%AF%C5%88", true},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    const std::string page =
        Page(server, "/index.hts?Start=1&Create=1&Folder=/tmp&Collection=" + n.name);
    // Both sides are truths: the message about the name must appear exactly for the bad names.
    EXPECT_EQ(page.find(badName) != std::string::npos, !n.good) << page;
    if (n.good) {
      // A good name has to reach the next check, which complains about the missing collection
      // folder. So nothing is created for these names either.
      EXPECT_NE(page.find("Give the folder in which"), std::string::npos) << page;
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string page = Page(server, "/index.hts?Start=1&" + c.query);
    EXPECT_NE(page.find("<p class=\"error\" role=\"alert\">" + std::string(c.says)),
              std::string::npos)
        << page;
    // A page that reloads itself would mean that a run had started in spite of the error.
    EXPECT_EQ(page.find("http-equiv=\"refresh\""), std::string::npos);
    EXPECT_EQ(page.find("(status "), std::string::npos) << "an engine status as a number\n" << page;
  }
  // One refused case named this folder as NewPath. Nothing may have been created there before the
  // name was checked, and it must be free for the good request below.
  EXPECT_FALSE(fs::exists(site.File("new")));
  EXPECT_NE(Page(server, "/collections.hts").find("<th scope=\"row\">data</th>"),
            std::string::npos);
  EXPECT_EQ(Page(server, "/collections.hts").find("fresh"), std::string::npos);
  // The fields keep what was typed, and stay empty when nothing was.
  EXPECT_EQ(Page(server, "/index.hts").find("value=\"$"), std::string::npos);
  // After an error the form must come back filled in, so that only the wrong field has to be typed
  // again. Both ways to use the form are tried: an existing collection and a new one.
  std::string page = Page(server, "/index.hts?Start=1&Collection=data&Folder=" + missing);
  EXPECT_NE(page.find("name=\"Folder\" size=\"50\" value=\"" + missing + "\""), std::string::npos)
      << page;
  EXPECT_NE(page.find("<option selected>data</option>"), std::string::npos);
  page =
      Page(server, "/index.hts?Start=1&Create=1&Collection=fresh&NewPath=" + site.File("exists") +
                       "&Folder=/tmp&lang=cs");
  EXPECT_NE(page.find("Na místě složky kolekce už něco je"), std::string::npos) << page;
  EXPECT_NE(page.find("name=\"Collection\" size=\"16\" value=\"fresh\""), std::string::npos);
  EXPECT_NE(page.find("name=\"NewPath\" size=\"36\" value=\"" + site.File("exists") + "\""),
            std::string::npos);
  // A good request creates the collection, opens it and indexes into it.
  page = Page(server, "/index.hts?Start=1&Create=1&Collection=fresh&NewPath=" + site.File("new") +
                          "&Folder=" + site.File("exists"));
  // The server started with two collections. This one is created while it runs, so the pages below
  // must know it without a restart.
  EXPECT_EQ(page.find("class=\"error\""), std::string::npos) << page;
  for (int i = 0; i < 200 && page.find("finished.") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    page = Page(server, "/index.hts?Watch=1&Collection=fresh");
  }
  EXPECT_NE(page.find("Indexing into <b>fresh</b>: finished."), std::string::npos) << page;
  // The one document is x.txt, the only file in the folder at this time.
  EXPECT_NE(
      Page(server, "/collections.hts")
          .find("<th scope=\"row\">fresh</th><td class=\"num\" data-label=\"Documents\">1</td>"),
      std::string::npos);
  // The new collection is watched once its run has ended, and kept so.
  EXPECT_EQ(page.find("could not be kept"), std::string::npos) << page;
  // No indexing is asked for here. The file can turn up in a search only if the server itself
  // watches the folder.
  site.Write("exists/later.txt", "Later\nA lemur came later.\n");
  // The search is repeated until the new file is found, for some ten seconds at most.
  for (int i = 0; i < 200; ++i) {
    page = Page(server, "/search.hts?Query=lemur&DeliverTo=fresh");
    if (page.find("1–1 of 1") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(page.find("1–1 of 1"), std::string::npos) << page;
  EXPECT_NE(Page(server, "/collections.hts").find("yes, folders: 1"), std::string::npos);
  // "fresh" is the third collection after "data" and "more", so its watch setting carries the
  // number 3. Being in the settings file, it lasts beyond this server.
  EXPECT_NE(ReadText(site.File("roraro.cfg")).find("Watch3=1"), std::string::npos)
      << ReadText(site.File("roraro.cfg"));
  // A name with a blank works where names are used: indexing, the lists,
  // the search in it alone.
  site.Write("spaced/only.txt", "Spacious words\n");
  // The form sends the blank as +, while the links of the page write it as %20. Both spellings
  // must lead to the same collection.
  page = Page(server, "/index.hts?Start=1&Create=1&Collection=my+docs&NewPath=" +
                          site.File("spaced-coll") + "&Folder=" + site.File("spaced"));
  EXPECT_EQ(page.find("class=\"error\""), std::string::npos) << page;
  for (int i = 0; i < 200 && page.find("finished") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    page = Page(server, "/index.hts?Watch=1&Collection=my+docs");
  }
  EXPECT_NE(page.find("<b>my docs</b>"), std::string::npos) << page;
  EXPECT_NE(page.find("/search.hts?DeliverTo=my%20docs"), std::string::npos) << page;
  EXPECT_NE(Page(server, "/collections.hts").find("<th scope=\"row\">my docs</th>"),
            std::string::npos);
  // x.txt in "fresh" would match the x of this query. Its absence shows that the name with a blank
  // really limited the search to one collection.
  page = Page(server, "/search.hts?Query=spacious+OR+x&DeliverTo=my%20docs");
  EXPECT_NE(page.find("only.txt"), std::string::npos) << page;
  EXPECT_EQ(page.find("x.txt"), std::string::npos) << page;
  // A request cannot bring its own problem text.
  EXPECT_EQ(Page(server, "/index.hts?Problem=%3Cb%3Ex").find("<b>x"), std::string::npos);
}

}  // namespace
}  // namespace bridgetest

namespace bridgetest {
namespace {

// What a results page says it found: its count line and the documents it
// links to, in order.
std::string Found(const std::string& page) {
  // Joins the count line and the keys into one string that can be compared, so a wrong number, a
  // wrong document or a different order all show as a difference. A page without results gives an
  // empty string.
  std::string found;
  std::smatch m;
  if (std::regex_search(page, m, std::regex("Results [^<]* for <b>[^<]*</b>"))) found = m.str();
  // The pattern needs a name of its own because the iterator keeps a pointer to it. The key ends
  // at the quote of the attribute or at the next parameter.
  const std::regex key("original\\?key=[^\"&]*");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), key); it != std::sregex_iterator();
       ++it)
    found += " " + it->str();
  return found;
}

// Searches of clients at once run side by side on the page threads, each
// in the search slot of its thread: every page shows what it shows when the
// pages come one after another.
TEST_F(ShippedSiteTest, SearchesAtOnceEachShowTheirOwnResults) {
  // Eight clients meet four page threads, so requests run side by side and also have to wait for a
  // thread. MaxClients is well above the number of clients, so that none should be turned away.
  Configure({{"HTML", "Box", RORARO_SOURCE_DIR "/site/html"},
             {"HTML", "TemplateBox", kTemplates.string()},
             {"Server", "Language", "en"},
             {"Server", "PageThreads", "4"},
             {"Server", "MaxClients", "64"},
             {"Fulltext", "CollectionCount", "2"},
             {"Fulltext", "Name2", "more"},
             {"Fulltext", "Path2", "./coll2"}});
  Server server(site);
  ASSERT_TRUE(server.started());
  // The queries differ in words, in collections and in the page asked for, so a page that got
  // another request's results would have a different string.
  const std::vector<std::string> queries = {
      "alpha", "heron", "guide", "twin", "alpha&DeliverTo=more", "fox", "alpha&ResultOffset=10"};
  std::vector<std::string> expected;
  for (const std::string& q : queries) {
    // The pattern for the comparison is taken first, one request after another, on the same server
    // and before any thread runs.
    expected.push_back(Found(Page(server, "/search.hts?Query=" + q)));
    // Without this check, two pages with no results would count as equal.
    EXPECT_NE(expected.back().find("Results"), std::string::npos) << q;
  }
  // Raised by several threads, hence atomic.
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  // `c` is copied because the loop changes it while the threads run. The rest is used by reference
  // and has to live until the threads are joined.
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&, c] {
      for (int round = 0; round < 4; ++round)
        for (size_t i = 0; i < queries.size(); ++i) {
          // Each client starts at another place in the list: client 3 begins with the fourth
          // query, and client 7 with the first again, like client 0. So different searches meet at
          // the same moment. In all, 8 clients times 4 rounds times 7 queries make 224 pages.
          const size_t k = (i + size_t(c)) % queries.size();
          const std::string got = Found(Page(server, "/search.hts?Query=" + queries[k]));
          if (got != expected[k]) {
            ++wrong;
            // Records the failure and goes on, so one wrong page does not hide others.
            ADD_FAILURE() << queries[k] << ": " << got << "\nexpected: " << expected[k];
          }
        }
    });
  // All threads must have ended before the counter is read and before the server is stopped.
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // The server must also end in good order after the load, with 0 as its result.
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace bridgetest
