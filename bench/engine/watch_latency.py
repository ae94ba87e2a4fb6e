#!/usr/bin/env python3
"""How soon a change in a watched folder is found by the search page.

    bench/engine/watch_latency.py [--docs 10000] [--rounds 5] [--build DIR]

Indexes --docs documents of scale.py with roraro-index, starts the release
server with the collection watched (Watch1=1, default WatchQuiet), and
times, from the change on disk to the first search page that shows it:
a new file, a changed file, a renamed file, a deleted file, a new
subfolder with a file, and a burst of 1,000 new files (until all are
found). Each is done --rounds times; median and maximum are shown. Not a
test.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scale  # noqa: E402


def start_server(binary, folder, collection):
    cfg = os.path.join(folder, "roraro.cfg")
    with open(cfg, "w") as f:
        f.write("[Server]\nSaveToRegistry=0\nPortNumber=0\nLanguage=en\n"
                "LogFile=%s/status.log\n"
                "[HTML]\nBox=%s/site/html\nTemplateBox=%s/site/templates\n"
                "[Logging]\nEnable=0\n[Status]\nEnable=0\n"
                "[Fulltext]\nCharmap=utf8\nLocale=english\nCollectionCount=1\n"
                "Name1=bench\nPath1=%s\nWatch1=1\n" % (folder, scale.ROOT, scale.ROOT, collection))
    env = dict(os.environ, XDG_CONFIG_HOME=folder, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.Popen([binary, "-quiet", "-headless", "-config", cfg], cwd=folder, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    m = re.search(r"Listening on port: (\d+)", proc.stdout.readline())
    if not m:
        proc.kill()
        raise RuntimeError("the server did not start")
    return proc, int(m.group(1))


def count(port, query):
    url = "http://127.0.0.1:%d/search.hts?Query=%s" % (port, urllib.parse.quote(query))
    page = urllib.request.urlopen(url).read().decode()
    m = re.search(r"[0-9]+–[0-9]+ of ([0-9]+)", page)
    return int(m.group(1)) if m else 0


def until(port, query, expected, limit=30.0):
    start = time.monotonic()
    while count(port, query) != expected:
        if time.monotonic() - start > limit:
            raise RuntimeError("%s: not %d results within %.0f s" % (query, expected, limit))
        time.sleep(0.02)
    return time.monotonic() - start


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--docs", type=int, default=10000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--build", default=os.path.join(scale.ROOT, "build", "release"))
    a = ap.parse_args()
    bindir = os.path.abspath(os.path.join(a.build, "bin"))
    work = tempfile.mkdtemp(prefix="watch-bench-")
    proc = None
    try:
        vocab = scale.words(scale.VOCABULARY)
        cumulative, acc = [], 0.0
        for w in scale.zipf_weights(scale.VOCABULARY):
            acc += w
            cumulative.append(acc)
        corpus, coll = os.path.join(work, "docs"), os.path.join(work, "coll")
        scale.generate(corpus, a.docs, vocab, cumulative)
        subprocess.run([os.path.join(bindir, "roraro-index"), "--quiet", coll, corpus],
                       stdout=subprocess.DEVNULL, check=True)
        proc, port = start_server(os.path.join(bindir, "roraro"), work, coll)
        times = {k: [] for k in ("new file", "changed file", "renamed file", "deleted file",
                                 "new subfolder", "1,000 new files")}
        time.sleep(2)  # the watch's first rescan
        for r in range(a.rounds):
            word = "watchword%d" % r
            path = os.path.join(corpus, word + ".txt")
            with open(path, "w") as f:
                f.write("New\n%s\n" % word)
            times["new file"].append(until(port, word, 1))
            with open(path, "w") as f:
                f.write("Changed\n%schanged\n" % word)
            times["changed file"].append(until(port, word + "changed", 1))
            os.rename(path, path + ".moved.txt")
            t = until(port, word + "changed", 1)  # found at once: wait for the new name
            start = time.monotonic()
            while "moved" not in urllib.request.urlopen(
                    "http://127.0.0.1:%d/search.hts?Query=%schanged" % (port, word)).read().decode():
                time.sleep(0.02)
            times["renamed file"].append(t + time.monotonic() - start)
            os.remove(path + ".moved.txt")
            times["deleted file"].append(until(port, word + "changed", 0))
            sub = os.path.join(corpus, "sub%d" % r, "deeper")
            os.makedirs(sub)
            with open(os.path.join(sub, "f.txt"), "w") as f:
                f.write("Sub\nsub%sword\n" % word)
            times["new subfolder"].append(until(port, "sub%sword" % word, 1))
            burst = os.path.join(corpus, "burst%d" % r)
            os.makedirs(burst)
            start = time.monotonic()
            for i in range(1000):
                with open(os.path.join(burst, "b%d.txt" % i), "w") as f:
                    f.write("Burst\nburst%s %d\n" % (word, i))
            written = time.monotonic() - start
            times["1,000 new files"].append(until(port, "burst" + word, 1000) + written)
        print("| change (%d documents) | median | max |" % a.docs)
        print("|---|---:|---:|")
        for name, ts in times.items():
            print("| %s | %.2f s | %.2f s |" % (name, statistics.median(ts), max(ts)))
    finally:
        if proc:
            proc.kill()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
