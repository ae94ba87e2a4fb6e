#!/usr/bin/env python3
"""Writes a corpus of N documents shaped like a folder of real documentation,
for the scale measurements (a copy of one machine's documentation holds
far fewer documents than a large collection does).

    bench/engine/make_corpus.py N OUT [--source DIR] [--seed S] [--max-words W]

From --source (default /usr/share/doc: its text and HTML files, .gz ones
decompressed) it learns the frequency of every word, the lengths of the
documents in words (fitted by a log-normal distribution, as document
lengths are), the share of HTML files and the share of files whose text
another file holds too (installed copies: licences, changelogs). It then
writes N files under OUT in folders of 1,000: each document's words drawn
by those frequencies (so common words stay common, and the rare ones make
a long tail as in real text), its length log-normal (cut at --max-words,
default 4,000: the longest changelogs would make a corpus of 10^5 files
tens of gigabytes), an HTML page (with a
title) or a .txt file in the source's proportion, copies of earlier
documents in the source's share, and modification times spread over five
years. The same N, source and seed always give the same corpus. Not a test.
"""
import argparse
import gzip
import math
import os
import random
import re
import statistics
import sys

TEXT_EXTENSIONS = (".txt", ".html", ".htm", ".md", ".rst", ".text", "")
WORD = re.compile(r"[A-Za-z][A-Za-z0-9'_-]{1,30}")
TAG = re.compile(r"<[^>]*>")
MAX_SOURCE_FILES = 20000


def source_texts(source):
    """(text, is_html) of the source's text and HTML files, at most MAX_SOURCE_FILES."""
    found = 0
    for folder, _, files in sorted(os.walk(source)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            base = name[:-3] if name.endswith(".gz") else name
            ext = os.path.splitext(base)[1].lower()
            if ext not in TEXT_EXTENSIONS or not os.path.isfile(path):
                continue
            try:
                opener = gzip.open if name.endswith(".gz") else open
                with opener(path, "rb") as f:
                    data = f.read(1 << 20)
            except OSError:
                continue
            if b"\0" in data[:4096]:
                continue
            text = data.decode("utf-8", "replace")
            html = ext in (".html", ".htm")
            yield (TAG.sub(" ", text) if html else text), html
            found += 1
            if found >= MAX_SOURCE_FILES:
                return


def learn(source):
    counts = {}
    lengths = []
    html = 0
    seen = set()
    copies = 0
    total = 0
    for text, is_html in source_texts(source):
        words = WORD.findall(text)
        if not words:
            continue
        total += 1
        html += is_html
        digest = hash(text)
        copies += digest in seen
        seen.add(digest)
        lengths.append(len(words))
        for w in words:
            w = w.lower()
            counts[w] = counts.get(w, 0) + 1
    if total < 10:
        sys.exit("make_corpus: %s holds too few text files to learn from" % source)
    logs = [math.log(n) for n in lengths]
    vocab = sorted(counts, key=lambda w: (-counts[w], w))
    cumulative = []
    running = 0
    for w in vocab:
        running += counts[w]
        cumulative.append(running)
    return {
        "vocab": vocab,
        "cumulative": cumulative,
        "mu": statistics.mean(logs),
        "sigma": statistics.pstdev(logs),
        "html": html / total,
        "copies": copies / total,
        "files": total,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("count", type=int)
    ap.add_argument("out")
    ap.add_argument("--source", default="/usr/share/doc")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--max-words", type=int, default=4000)
    a = ap.parse_args()
    model = learn(a.source)
    rng = random.Random(a.seed)
    vocab, cumulative = model["vocab"], model["cumulative"]
    print("make_corpus: learnt from %d files: %d words, length log-normal mu %.2f sigma %.2f, "
          "%.0f %% HTML, %.1f %% copies" % (model["files"], len(vocab), model["mu"], model["sigma"],
                                            100 * model["html"], 100 * model["copies"]),
          file=sys.stderr)
    start = 1577836800  # 2020-01-01
    span = 5 * 365 * 86400
    written = []  # texts that a copy may repeat (the last thousand)
    for i in range(a.count):
        folder = os.path.join(a.out, "d%04d" % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        if written and rng.random() < model["copies"]:
            text, title = rng.choice(written)
        else:
            n = max(1, min(a.max_words, int(rng.lognormvariate(model["mu"], model["sigma"]))))
            words = rng.choices(vocab, cum_weights=cumulative, k=n)
            lines = [" ".join(words[k:k + 12]) for k in range(0, len(words), 12)]
            text = "\n".join(lines) + "\n"
            title = " ".join(words[:4])
            written.append((text, title))
            if len(written) > 1000:
                written.pop(rng.randrange(len(written)))
        if rng.random() < model["html"]:
            path = os.path.join(folder, "f%07d.html" % i)
            body = "".join("<p>%s</p>\n" % p for p in text.split("\n") if p)
            content = ("<html><head><title>%s</title></head><body>\n%s</body></html>\n"
                       % (title, body))
        else:
            path = os.path.join(folder, "f%07d.txt" % i)
            content = text
        with open(path, "w") as f:
            f.write(content)
        when = start + rng.randrange(span)
        os.utime(path, (when, when))


if __name__ == "__main__":
    main()
