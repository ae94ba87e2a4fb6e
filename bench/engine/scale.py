#!/usr/bin/env python3
"""How search latency and indexing grow with shards and with documents.

    bench/engine/scale.py [--sizes 10000,100000,1000000] [--shard-docs N]
                          [--queries N] [--build DIR] [--batch N]
                          [--threads N] [--keep]

Generates documents of 20-80 words drawn from a Zipf distribution over a
vocabulary of 50,000 made-up words (the shape of word frequencies in real
text), then measures:

  shards  one corpus of --shard-docs documents indexed into 1, 2 and 4
          shards served by xapian-tcpsrv on loopback (a stub file lists
          them), and the latency of the shipped search page over each;
  sizes   one local collection of each size, indexed in rounds of 10^5
          documents (each round's files removed once indexed) without
          compaction (--shard-docs 0 leaves the shards out), so that 10^6
          documents fit in about 4 GB of disk:
          indexing documents/s and the indexer's peak memory, the database
          size, and the latency of the shipped search page.

Latency is the time of a whole GET /search.hts?Query=... answered by the
server (the release build in --build, default build/release), over a fixed mix
of one-word, two-word, phrase and OR queries: median and p95 over the
queries, each asked once after one warm-up round. Everything lives in a
temporary folder that is removed at the end (unless --keep). Not a test.
"""
import argparse
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VOCABULARY = 50000
SEED = 1234
MIN_WORDS, MAX_WORDS = 20, 80
POOL = 2000000
ROUND = 100000


def words(count):
    """Pronounceable made-up words, the most frequent the shortest."""
    rnd = random.Random(SEED)
    consonants, vowels = "bcdfghklmnprstvz", "aeiou"
    seen, out = set(), []
    while len(out) < count:
        syllables = 1 + min(4, len(out) // 2000 + rnd.randint(0, 1))
        w = "".join(rnd.choice(consonants) + rnd.choice(vowels) for _ in range(syllables))
        if w not in seen:
            seen.add(w)
            out.append(w)
    return out


def zipf_weights(n, s=1.07):
    return [1.0 / (k ** s) for k in range(1, n + 1)]


def generate(folder, count, vocab, cumulative, first=0):
    """count documents numbered from first, in folders of 1000; returns the
    bytes written."""
    rnd = random.Random(SEED + count + first)
    # Words drawn once; each document is a stretch of them at a random place,
    # which keeps the distribution and costs one draw per corpus.
    pool = rnd.choices(vocab, cum_weights=cumulative, k=POOL)
    total = 0
    for i in range(first, first + count):
        sub = os.path.join(folder, "%04d" % (i // 1000))
        if i % 1000 == 0 or i == first:
            os.makedirs(sub, exist_ok=True)
        n = rnd.randint(MIN_WORDS, MAX_WORDS)
        at = rnd.randrange(POOL - n - 5)
        title = " ".join(pool[at:at + 5])
        text = " ".join(pool[at + 5:at + 5 + n])
        data = ("%s\n%s\n" % (title, text)).encode()
        with open(os.path.join(sub, "d%07d.txt" % i), "wb") as f:
            f.write(data)
        total += len(data)
    return total


def queries(vocab, n):
    rnd = random.Random(SEED + 7)
    common, middle, rare = vocab[5:60], vocab[100:2000], vocab[5000:20000]
    out = []
    for i in range(n):
        kind = i % 4
        if kind == 0:
            out.append(rnd.choice(middle))
        elif kind == 1:
            out.append(rnd.choice(common) + " " + rnd.choice(middle))
        elif kind == 2:
            out.append('"%s %s"' % (rnd.choice(common), rnd.choice(common)))
        else:
            out.append(rnd.choice(rare) + " OR " + rnd.choice(middle))
    return out


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def folder_bytes(path):
    total = 0
    for dirpath, _, files in os.walk(path):
        for f in files:
            total += os.path.getsize(os.path.join(dirpath, f))
    return total


# Options given to every roraro-index run (--batch, --threads), and
# whether runs compact as the indexer decides (--one-run) or never.
INDEX_OPTIONS = []
COMPACT = ["--no-compact"]


def index(binary, collection, corpus):
    """Runs roraro-index; returns (seconds, peak KiB of the indexer)."""
    start = time.monotonic()
    p = subprocess.Popen([binary, "--quiet"] + COMPACT + INDEX_OPTIONS +
                         [collection, corpus], stdout=subprocess.DEVNULL)
    # wait4 gives this child's own peak (ru_maxrss, KiB).
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.monotonic() - start
    if p.returncode != 0:
        raise RuntimeError("roraro-index failed with status %d" % p.returncode)
    return seconds, usage.ru_maxrss


class TcpServers:
    def __init__(self):
        self.procs = []

    def start(self, db, writable):
        for _ in range(5):
            port = free_port()
            args = ["xapian-tcpsrv", "--quiet", "--interface", "127.0.0.1", "--port", str(port)]
            if writable:
                args.append("--writable")
            # Its own session: the server signals its whole process group.
            p = subprocess.Popen(args + [db], start_new_session=True,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if p.poll() is not None:
                    break
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    self.procs.append(p)
                    return port
                except OSError:
                    time.sleep(0.05)
            p.kill()
            p.wait()
        raise RuntimeError("xapian-tcpsrv did not start")

    def stop(self):
        for p in self.procs:
            os.killpg(p.pid, 9)
            p.wait()
        self.procs = []


class Server:
    """The release server on the shipped site, searching one collection."""

    def __init__(self, binary, work, collection):
        self.folder = tempfile.mkdtemp(dir=work, prefix="server-")
        cfg = os.path.join(self.folder, "roraro.cfg")
        with open(cfg, "w") as f:
            f.write("[Server]\nSaveToRegistry=0\nPortNumber=0\nLanguage=en\nMaxClients=64\n"
                    "LogFile=%s/status.log\n"
                    "[HTML]\nBox=%s/site/html\nTemplateBox=%s/site/templates\n"
                    "Default=splash.hts\nHidden=hidden.hts\nBogus=bogus.htm\n"
                    "[Logging]\nEnable=0\n[Status]\nEnable=0\n"
                    "[Fulltext]\nCharmap=utf8\nLocale=english\nCollectionCount=1\n"
                    "Name1=bench\nPath1=%s\n" % (self.folder, ROOT, ROOT, collection))
        env = dict(os.environ, XDG_CONFIG_HOME=self.folder, QT_QPA_PLATFORM="offscreen")
        self.proc = subprocess.Popen([binary, "-quiet", "-headless", "-config", cfg],
                                     cwd=self.folder, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"Listening on port: (\d+)", line)
        if not m:
            self.proc.kill()
            raise RuntimeError("the server did not start: " + line)
        self.port = int(m.group(1))

    def latency(self, qs):
        url = "http://127.0.0.1:%d/search.hts?Query=" % self.port
        for q in qs[:5]:  # warm-up
            urllib.request.urlopen(url + urllib.parse.quote(q)).read()
        times = []
        for q in qs:
            start = time.monotonic()
            urllib.request.urlopen(url + urllib.parse.quote(q)).read()
            times.append((time.monotonic() - start) * 1000)
        times.sort()
        return statistics.median(times), times[int(0.95 * (len(times) - 1))]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def main():
    # A stop by signal still stops the servers and removes the folder.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sizes", default="10000,100000,1000000")
    ap.add_argument("--shard-docs", type=int, default=20000)
    ap.add_argument("--queries", type=int, default=200)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--batch", type=int, help="documents per commit (default: the indexer's)")
    ap.add_argument("--threads", type=int, help="threads reading files (default: the indexer's)")
    ap.add_argument("--one-run", action="store_true",
                    help="each size's files written first, then indexed by one run with "
                    "the indexer's default options (its writers, its compaction)")
    ap.add_argument("--compact", action="store_true",
                    help="runs compact (and use several writers) as the indexer decides")
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    if a.one_run or a.compact:
        COMPACT.clear()
    if a.batch:
        INDEX_OPTIONS.extend(["--batch", str(a.batch)])
    if a.threads:
        INDEX_OPTIONS.extend(["--threads", str(a.threads)])
    bindir = os.path.join(os.path.abspath(a.build), "bin")
    indexer, server = os.path.join(bindir, "roraro-index"), os.path.join(bindir, "roraro")
    for b in (indexer, server):
        if not os.access(b, os.X_OK):
            sys.exit("build the release configuration first: %s is missing" % b)
    work = tempfile.mkdtemp(prefix="roraro-scale-")
    vocab = words(VOCABULARY)
    weights = zipf_weights(VOCABULARY)
    cumulative, acc = [], 0.0
    for w in weights:
        acc += w
        cumulative.append(acc)
    qs = queries(vocab, a.queries)
    rows = []
    tcp = TcpServers()
    running = []  # the server being measured, stopped in the end whatever happens
    try:
        corpus = os.path.join(work, "shard-corpus")
        generate(corpus, a.shard_docs, vocab, cumulative)
        for n in (1, 2, 4) if a.shard_docs > 0 else ():
            stub = os.path.join(work, "shards%d.stub" % n)
            with open(stub, "w") as f:
                for k in range(n):
                    port = tcp.start(os.path.join(work, "s%d-%d" % (n, k)), True)
                    f.write("remote 127.0.0.1:%d\n" % port)
            seconds, peak = index(indexer, stub, corpus)
            srv = Server(server, work, stub)
            running.append(srv)
            median, p95 = srv.latency(qs)
            srv.stop()
            running.remove(srv)
            tcp.stop()
            rows.append(("%d remote shard%s" % (n, "s" if n > 1 else ""), a.shard_docs,
                         a.shard_docs / seconds, peak, None, median, p95))
            print(rows[-1], flush=True)
        shutil.rmtree(corpus, ignore_errors=True)
        for size in [int(s) for s in a.sizes.split(",") if s]:
            # Rounds of at most ROUND documents, each a folder of its own that
            # is removed once indexed (the earlier rounds' documents stay):
            # the disk holds the collection and one round's files.
            coll = os.path.join(work, "local-%d" % size)
            seconds, peak = 0.0, 0
            step = size if a.one_run else ROUND
            for first in range(0, size, step):
                corpus = os.path.join(work, "round-%d" % first)
                generate(corpus, min(step, size - first), vocab, cumulative, first)
                s_, p_ = index(indexer, coll, corpus)
                seconds, peak = seconds + s_, max(peak, p_)
                shutil.rmtree(corpus)
            srv = Server(server, work, coll)
            running.append(srv)
            median, p95 = srv.latency(qs)
            srv.stop()
            running.remove(srv)
            rows.append(("1 local collection", size, size / seconds, peak, folder_bytes(coll),
                         median, p95))
            print(rows[-1], flush=True)
            shutil.rmtree(coll)
    finally:
        for srv in running:
            srv.stop()
        tcp.stop()
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    print()
    print("| collection | documents | indexing docs/s | indexer peak memory | database | "
          "search page median | p95 |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name, docs, rate, peak, size, median, p95 in rows:
        print("| %s | %d | %.0f | %.0f MB | %s | %.1f ms | %.1f ms |" % (
            name, docs, rate, peak / 1024.0,
            "%.0f MB" % (size / 1e6) if size is not None else "-", median, p95))


if __name__ == "__main__":
    main()
