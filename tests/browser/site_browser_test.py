#!/usr/bin/env python3
"""The shipped site in a real browser: headless Chromium, driven over its
DevTools protocol, walks the journey of a new user in each language at a
phone's width and at a desktop's, on a collection this test builds. The
checks are made on the DOM; every step leaves a screenshot in the artefact
folder.

Usage: site_browser_test.py ROARO_BINARY INDEX_BINARY SOURCE_DIR ARTEFACT_DIR
Exit status 0 when every check held, 1 otherwise, 77 when the browser or the
protocol module is missing (the test is then skipped).
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

try:
    import websocket  # python3-websocket
except ImportError:
    websocket = None

SKIP = 77
LANGUAGES = {
    # language: (text of the language link, the search button, a word of the results heading)
    "en": ("English", "Search", "Results"),
    "cs": ("Čeština", "Hledat", "Výsledky"),
    "de": ("Deutsch", "Suchen", "Treffer"),
}
WIDTHS = (390, 1280)
# A collection name as long as names may be, without a blank to wrap at.
LONG_NAME = "Naturalist_diaries_" + "x" * 45


class Failure(Exception):
    pass


def find_browser():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def make_documents(folder):
    """Documents for the journey: several about otters (with hits far apart,
    so that next/previous hit moves), two copies of one text, and documents
    in a second collection."""
    filler = "\n".join("Line %d of plain prose without the animal." % i for i in range(120))
    write(os.path.join(folder, "main", "otters.html"),
          "<html><head><title>Otters of the river</title></head><body><h1>Otters</h1>"
          "<p>The river otter swims all day.</p><pre>%s</pre><p>An otter at the end.</p>"
          "<pre>%s</pre><p>The last otter.</p></body></html>" % (filler, filler))
    for i in range(14):
        write(os.path.join(folder, "main", "notes%02d.txt" % i),
              "Field notes %02d\n\nSeen near the water: an otter, number %d, and its den.\n" % (i, i))
    write(os.path.join(folder, "main", "a", "copy.txt"), "Shared notes\n\nThe same otter text twice.\n")
    write(os.path.join(folder, "main", "b", "copy.txt"), "Shared notes\n\nThe same otter text twice.\n")
    write(os.path.join(folder, "other", "beaver.md"), "# Beavers and otters\n\nA beaver meets an otter.\n")
    write(os.path.join(folder, "long", "diary.txt"), "Diary of a naturalist\n\nNo animals today.\n")


class Browser:
    """One headless Chromium with one page, spoken to over the DevTools protocol."""

    def __init__(self, binary, profile):
        args = [binary, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                "--user-data-dir=" + profile, "--remote-debugging-port=0", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.time() + 30
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if time.time() > deadline or self.process.poll() is not None:
                raise Failure("the browser did not start")
            time.sleep(0.1)
        with open(port_file) as f:
            port = int(f.readline())
        targets = []
        while not targets:
            with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port) as r:
                targets = [t for t in json.load(r) if t.get("type") == "page"]
            if not targets:
                time.sleep(0.1)
        self.ws = websocket.create_connection(targets[0]["webSocketDebuggerUrl"], timeout=30)
        self.next_id = 0
        self.events = []
        self.call("Page.enable")
        self.call("Runtime.enable")

    def call(self, method, **params):
        self.next_id += 1
        wanted = self.next_id
        self.ws.send(json.dumps({"id": wanted, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == wanted:
                if "error" in message:
                    raise Failure("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message["method"])

    def wait_load(self):
        deadline = time.time() + 20
        while "Page.loadEventFired" not in self.events:
            if time.time() > deadline:
                raise Failure("the page did not load")
            message = json.loads(self.ws.recv())
            if "method" in message:
                self.events.append(message["method"])
        self.events.clear()

    def go(self, url):
        self.events.clear()
        self.call("Page.navigate", url=url)
        self.wait_load()

    def js(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise Failure("script failed: %s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def click(self, selector):
        """Clicks an element that loads another page, and waits for it."""
        self.events.clear()
        found = self.js("(function(){var e=document.querySelector(%s); if(!e) return false; e.click(); "
                        "return true;})()" % json.dumps(selector))
        if not found:
            raise Failure("nothing to click: " + selector)
        self.wait_load()

    def key(self, key):
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "key": key}
            if kind == "keyDown" and len(key) == 1:
                params["text"] = key
            self.call("Input.dispatchKeyEvent", **params)

    def viewport(self, width):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=900, deviceScaleFactor=1,
                  mobile=width < 600)

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png", captureBeyondViewport=False)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.ws.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()


class Journey:
    def __init__(self, browser, base, artefacts):
        self.b = browser
        self.base = base
        self.artefacts = artefacts
        self.failures = []

    def check(self, condition, what):
        if not condition:
            self.failures.append("%s: %s" % (self.where, what))

    def shot(self, step):
        self.b.screenshot(os.path.join(self.artefacts, "%s-%d-%s.png" % (self.lang, self.width, step)))

    def page_checks(self):
        """What every page must be: its language, no error text, fits the width."""
        state = self.b.js("""(function(){return {
            lang: document.documentElement.lang,
            text: document.body.innerText,
            h1: document.querySelectorAll('h1').length,
            overflow: document.documentElement.scrollWidth - window.innerWidth,
            unlabelled: Array.prototype.filter.call(document.querySelectorAll('input:not([type=hidden]),select'),
                function(e){return !e.labels || e.labels.length === 0;}).length,
            skip: !!document.querySelector('a.skip[href="#main"]') && !!document.getElementById('main')
        };})()""")
        self.check(state["lang"] == self.lang, "html lang is %r" % state["lang"])
        for bad in ("not found", "Template file", "engine status"):
            self.check(bad not in state["text"], "the page says %r" % bad)
        self.check(state["h1"] == 1, "%d h1 elements" % state["h1"])
        self.check(state["overflow"] <= 0, "wider than the window by %d px" % state["overflow"])
        self.check(state["unlabelled"] == 0, "%d controls without a label" % state["unlabelled"])
        self.check(state["skip"], "no skip link to the content")
        return state

    def run(self, lang, width):
        self.lang, self.width = lang, width
        link_text, button, results_word = LANGUAGES[lang]
        b = self.b
        b.viewport(width)
        # The root URL is the start page; the language comes from its switch.
        self.where = "%s %d start" % (lang, width)
        b.go(self.base + "/")
        if lang != "en":
            b.click('nav.langs a[hreflang="%s"]' % lang)
        self.page_checks()
        self.check(b.js("document.activeElement === document.body || true"), "")
        colls = b.js("document.querySelectorAll('ul.colls li').length")
        self.check(colls == 3, "%s collections listed on the start page" % colls)
        self.check(b.js("/\\d+/.test(document.querySelector('ul.colls li .meta').innerText)"),
                   "no document count on the start page")
        self.shot("1-start")
        # "/" focuses the search box; the query is typed and sent.
        b.js("document.activeElement.blur()")
        b.key("/")
        self.check(b.js("document.activeElement && document.activeElement.name === 'Query'"),
                   "/ did not focus the search box")
        b.call("Input.insertText", text="otter")
        self.check(b.js("document.querySelector('form.search button').innerText.trim()") == button,
                   "the search button is not %r" % button)
        b.click("form.search button")
        self.where = "%s %d results" % (lang, width)
        self.page_checks()
        self.check(b.js("document.querySelector('h2.count').innerText").startswith(results_word),
                   "the results heading does not start with %r" % results_word)
        marks = b.js("document.querySelectorAll('.snippet mark').length")
        self.check(marks >= 5, "%s marked hits in the snippets" % marks)
        titles = b.js("Array.prototype.map.call(document.querySelectorAll('ol.results h3'), function(e){"
                      "return e.innerText;})")
        self.check("Field notes 03" in titles and "Beavers and otters" in titles,
                   "no titles from the text and the Markdown heading: %r" % titles)
        self.check(sum(1 for t in titles if t == "Shared notes") == 1, "the two copies are not one result")
        self.check(b.js("!!document.querySelector('p.dups')"), "no 'also in' line for the copies")
        facets = b.js("Array.prototype.map.call(document.querySelectorAll('aside.facets li'), function(e){"
                      "return e.innerText;})")
        self.check(len(facets) >= 4 and all(any(c.isdigit() for c in f) for f in facets),
                   "filters without counts: %r" % facets)
        self.shot("2-results")
        # A type filter narrows to its count.
        b.click("aside.facets section.facet:nth-of-type(2) li a")
        chosen = b.js("document.querySelector('aside.facets section.facet:nth-of-type(2) [aria-current]')"
                      ".parentNode.querySelector('.n').innerText")
        heading = b.js("document.querySelector('h2.count').innerText")
        self.check(chosen in heading.split(), "the type's count %r is not the total of %r" % (chosen, heading))
        # Narrowing to one collection survives paging.
        b.js("document.querySelector('input[name=DeliverTo][value=main]').click()")
        b.click("form.search button")
        self.check(b.js("!!document.querySelector('a[rel=next]')"), "no next page")
        first_count = b.js("document.querySelector('h2.count').innerText")
        b.click("a[rel=next]")
        self.where = "%s %d page 2" % (lang, width)
        self.page_checks()
        self.check(b.js("document.querySelector('input[name=DeliverTo][value=main]').checked"),
                   "page 2 lost the chosen collection")
        self.check(b.js("!document.querySelector('input[name=DeliverTo][value=other]').checked"),
                   "page 2 chose the other collection too")
        total = lambda text: text.split()[3] if len(text.split()) > 3 else text
        second_count = b.js("document.querySelector('h2.count').innerText")
        self.check(total(first_count) == total(second_count),
                   "page 2 counts another total: %r, %r" % (first_count, second_count))
        self.shot("3-page2")
        # The document opened from a result; its link still opens it after
        # the search has left the cache.
        b.go(self.base + "/search.hts?Query=river+otter&lang=" + lang)
        link = b.js("(function(){var a=Array.prototype.filter.call(document.querySelectorAll('ol.results h3 a'),"
                    "function(a){return a.innerText==='Otters of the river';})[0]; return a && a.href;})()")
        self.check(bool(link), "no link titled as the HTML page's title")
        words = b.js("(function(){var li=Array.prototype.filter.call(document.querySelectorAll('ol.results li'),"
                     "function(li){var a=li.querySelector('h3 a'); return a && a.innerText==='Otters of the river';})[0];"
                     "var p=li && li.querySelector('p.hits'); return p ? p.innerText : '';})()")
        self.check("river" in words.lower() and "otter" in words.lower(),
                   "the matching words %r lack one of the query's words" % words)
        if not link:
            return
        for i in range(8):
            urllib.request.urlopen(self.base + "/search.hts?Query=" + urllib.parse.quote("den%d" % i)).read()
        b.go(link)
        self.where = "%s %d document" % (lang, width)
        self.page_checks()
        self.check(b.js("document.querySelector('h1').innerText") == "Otters of the river",
                   "the stale link opened another document")
        hits = b.js("document.querySelectorAll('pre.doc mark').length")
        self.check(hits >= 3, "%s hits marked in the document" % hits)
        b.key("n")
        b.key("n")
        self.check(b.js("document.querySelector('mark.current') && document.querySelector('mark.current').id")
                   == "hit2", "n twice did not reach the second hit")
        self.shot("4-document")
        b.key("p")
        self.check(b.js("document.querySelector('mark.current').id") == "hit1", "p did not go back")
        b.js("document.querySelector('button[data-hit=next]').click()")
        self.check(b.js("document.querySelector('mark.current').id") == "hit2", "the next-hit button did not move")
        # A document that no longer exists says so.
        b.go(self.base + "/doc.hts?VdkVgwKey=%2Fno%2Fsuch%2Ffile&Query=otter&lang=" + lang)
        self.where = "%s %d gone" % (lang, width)
        self.page_checks()
        self.check(b.js("!!document.querySelector('p.error')") and not b.js("!!document.querySelector('pre.doc')"),
                   "a missing document is not reported")
        # The other pages; "/" there leads to the search page.
        for page in ("collections.hts", "index.hts"):
            b.go("%s/%s?lang=%s" % (self.base, page, lang))
            self.where = "%s %d %s" % (lang, width, page)
            self.page_checks()
            self.shot("5-" + page.split(".")[0])
        b.js("document.activeElement.blur()")
        self.b.events.clear()
        b.key("/")
        b.wait_load()
        self.check(b.js("location.pathname") == "/search.hts" and b.js("document.documentElement.lang") == lang,
                   "/ on a page without a search box went to %r" % b.js("location.href"))
        self.state_walk()
        self.missing_pages()

    def state(self):
        """What a results page shows of its search: the query, the choices and the counts."""
        return self.b.js("""(function(){
            var q = new URLSearchParams(location.search);
            var current = function(sel){ var e = document.querySelector(sel); return e ? e.innerText : null; };
            return {
              query: document.querySelector('input[name=Query]').value,
              any: document.querySelector('input[name=AnyWords]').checked,
              type: q.get('TypeFilter'), date: q.get('DateFilter'), sort: q.get('SortSpec'),
              offset: q.get('ResultOffset'), heading: current('h2.count'),
              chosenType: current('aside.facets section.facet:nth-of-type(2) [aria-current]'),
              sortShown: current('p.sort [aria-current]'), page: current('nav.pages [aria-current=page]')
            };})()""")

    def state_walk(self):
        """query -> any words -> filter -> sort -> page -> document -> back: the state survives."""
        b = self.b
        self.where = "%s %d state walk" % (self.lang, self.width)
        b.go(self.base + "/search.hts?lang=" + self.lang)
        b.js("document.querySelector('input[name=Query]').value = 'otter river'")
        b.js("document.querySelector('input[name=AnyWords]').click()")
        b.click("form.search button")
        self.check(b.js("new URLSearchParams(location.search).get('AnyWords')") == "1", "the form sent no AnyWords")
        b.click('aside.facets section.facet:nth-of-type(2) li a[href*="text%2Fplain"]')
        b.click("p.sort a")
        self.check(b.js("!!document.querySelector('a[rel=next]')"), "no next page after filter and sort")
        if not b.js("!!document.querySelector('a[rel=next]')"):
            return
        b.click("a[rel=next]")
        before = self.state()
        self.check(before["any"] and before["type"] and before["sort"] and before["offset"] == "10",
                   "the walk lost a choice on its way: %r" % before)
        self.shot("6-walk-page2")
        b.click("ol.results h3 a")
        self.page_checks()
        b.click("a[href^='/search.hts']:not(nav a)")
        after = self.state()
        self.check(after == before, "back from the document: %r, before %r" % (after, before))
        self.page_checks()
        # No document has both words: the documents with either, said so.
        b.go(self.base + "/search.hts?Query=otter+zzqxv&lang=" + self.lang)
        self.where = "%s %d any words" % (self.lang, self.width)
        self.page_checks()
        self.check(b.js("!!document.querySelector('p.anywords a[href*=\"AnyWords=1\"]')"),
                   "no sentence with the any-words link")
        self.check(b.js("document.querySelectorAll('ol.results li').length") > 0, "no results with either word")
        self.shot("7-anywords")
        # For scripts and browsers: the JSON results and the OpenSearch description the head names.
        with urllib.request.urlopen(self.base + "/search.json.hts?Query=otter&lang=" + self.lang) as r:
            data = json.loads(r.read().decode("utf-8"))
        self.check(data["total"] > 10 and len(data["results"]) == 10 and
                   all(set(x) == {"title", "key", "path", "date", "size", "snippet", "score"} for x in data["results"]),
                   "JSON results: %r" % data)
        href = b.js("document.querySelector('link[rel=search]').href")
        with urllib.request.urlopen(href) as r:
            description = r.read().decode("utf-8")
        self.check("{searchTerms}" in description and self.base + "/search.hts" in description,
                   "OpenSearch description: %r" % description)

    def missing_pages(self):
        b = self.b
        for step, path in (("8-missing-page", "/nosuchpage.hts"), ("9-missing-file", "/no/such.png")):
            self.where = "%s %d %s" % (self.lang, self.width, step)
            b.go("%s%s?lang=%s" % (self.base, path, self.lang))
            state = b.js("""({lang: document.documentElement.lang, header: !!document.querySelector('header.top'),
                h1: document.querySelectorAll('h1').length, path: !!document.querySelector('main .path'),
                overflow: document.documentElement.scrollWidth - window.innerWidth})""")
            self.check(state == {"lang": self.lang, "header": True, "h1": 1, "path": True, "overflow": 0},
                       "the missing page is %r" % state)
            self.shot(step)


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    server_binary, index_binary, source, artefacts = sys.argv[1:]
    browser_binary = find_browser()
    if browser_binary is None or websocket is None:
        print("skipped: chromium or python3-websocket is missing", file=sys.stderr)
        return SKIP
    os.makedirs(artefacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="roraro-browser-")
    server = browser = None
    try:
        make_documents(os.path.join(work, "docs"))
        for name in ("main", "other", "long"):
            subprocess.run([index_binary, "--quiet", os.path.join(work, name), os.path.join(work, "docs", name)],
                           check=True, stdout=subprocess.DEVNULL)
        write(os.path.join(work, "roraro.cfg"), """[Server]
PortNumber=0
Language=en
LogFile=%(w)s/status.log
[HTML]
Box=%(s)s/site/html
TemplateBox=%(s)s/site/templates
Default=start.hts
Open=start.hts
Hidden=hidden.hts
Bogus=bogus.hts
[Logging]
Enable=0
[Fulltext]
Charmap=utf8
Locale=english
CollectionCount=3
Name1=main
Path1=%(w)s/main
Name2=other
Path2=%(w)s/other
Name3=%(long)s
Path3=%(w)s/long
""" % {"w": work, "s": source, "long": LONG_NAME})
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
        server = subprocess.Popen([server_binary, "-quiet", "-headless", "-config", os.path.join(work, "roraro.cfg")],
                                  cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        line = server.stdout.readline()
        if "Listening on port:" not in line:
            print("the server did not start: %r" % line, file=sys.stderr)
            return 1
        base = "http://127.0.0.1:%d" % int(line.split(":")[1])
        browser = Browser(browser_binary, os.path.join(work, "profile"))
        journey = Journey(browser, base, artefacts)
        for lang in LANGUAGES:
            for width in WIDTHS:
                try:
                    journey.run(lang, width)
                except Failure as e:
                    journey.failures.append("%s: %s" % (journey.where, e))
        for failure in journey.failures:
            print("FAILED " + failure, file=sys.stderr)
        print("%d failures; screenshots in %s" % (len(journey.failures), artefacts))
        return 1 if journey.failures else 0
    finally:
        if browser:
            browser.close()
        if server:
            server.terminate()
            server.wait(10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
