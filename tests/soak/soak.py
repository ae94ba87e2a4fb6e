#!/usr/bin/env python3
"""Soak test of the server: a bounded run of mixed load with slow clients.

The shipped site is copied into a temporary folder with a generated
collection. For --seconds, normal clients request static files, template
pages and search pages while slow clients send one byte every 2 s, and a page
starts an indexing run into a new collection. Then it checks:

  - normal clients: every answer is 200 and the 99th percentile of their
    latencies is under 100 ms;
  - the server's resident memory and open descriptors return to within 5 %
    of their values before the load;
  - the access log holds one whole line per answered request (two for a
    status page: the page's own and the answered connection's);
  - a SIGKILL at a random moment of a page-started indexing run, then a
    restart: the collection opens with every committed document (whole
    batches), the server serves it, and the next indexing run completes.

Standard library only. Exit status 0 when every check passed, 1 otherwise.
  soak.py --bin build/rel/bin [--seconds 120] [--seed N] [--keep]
"""

import argparse
import collections
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

NORMAL_CLIENTS = 6
SLOW_CLIENTS = 8
SLOW_BYTE_INTERVAL = 2.0
REQUEST_DEADLINE = 20        # RequestTimeout: seconds for a whole request to arrive
P99_LIMIT_MS = 100.0
SETTLE_LIMIT = 0.05          # RSS and descriptors after the load, relative
BATCH = 500                  # documents per commit of a page-started run
MAIN_DOCS = 1500
FRESH_DOCS = 2000
KILLED_DOCS = 8000
LOG_REQUEST = re.compile(r'"GET (\S+) HTTP/1\.1"')
SLOW_PATH = "/start.hts?slow=1"
SLOW_KEY = "(slow clients)"  # their answers; their log lines may show a cut request line
LOG_LINE = re.compile(r'^[^"\[\]]+ \S+ \S+ \[\d\d/[A-Z][a-z]{2}/\d{4} \d\d:\d\d:\d\d\] "[^"]*" \d{3} \d+$')

WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike "
         "november oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee "
         "zulu river mountain forest ocean desert valley island meadow canyon glacier").split()


class Checks:
    def __init__(self):
        self.failed = []

    def check(self, ok, name, detail=""):
        print(("PASS " if ok else "FAIL ") + name + (": " + detail if detail else ""), flush=True)
        if not ok:
            self.failed.append(name)
        return ok


def write_corpus(folder, count, rng, tag):
    for i in range(count):
        sub = os.path.join(folder, "d%02d" % (i % 20))
        os.makedirs(sub, exist_ok=True)
        words = " ".join(rng.choice(WORDS) for _ in range(120))
        if i % 3 == 0:
            text = ("<html><head><title>%s page %d</title></head><body><p>soakall %s</p>"
                    "<p>%s</p></body></html>" % (tag, i, tag, words))
            name = "doc%05d.html" % i
        else:
            text = "%s document %d\nsoakall %s\n%s\n" % (tag, i, tag, words)
            name = "doc%05d.txt" % i
        with open(os.path.join(sub, name), "w") as f:
            f.write(text)


def index_count(bindir, collection):
    """(exit status, documents in the collection) from the indexing tool."""
    r = subprocess.run([os.path.join(bindir, "roraro-index"), "--search", "soakall", "--count", "1",
                        collection], capture_output=True, text=True, timeout=120)
    m = re.search(r"\((\d+) processed\)", r.stdout)
    return r.returncode, int(m.group(1)) if m else -1, r.stdout + r.stderr


def request(port, path, timeout=30.0):
    """(status or 0, body, seconds) of one GET on a fresh connection."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n"
                       % (path, port)).encode())
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
    except OSError as e:
        return 0, str(e).encode(), time.monotonic() - start
    elapsed = time.monotonic() - start
    m = re.match(rb"HTTP/1\.\d (\d{3})", data)
    body = data.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in data else b""
    return (int(m.group(1)) if m else 0), body, elapsed


class Server:
    def __init__(self, bindir, site):
        self.site = site
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(site, "home"),
                   QT_QPA_PLATFORM="offscreen")
        self.stderr = open(os.path.join(site, "stderr.txt"), "ab")
        self.proc = subprocess.Popen(
            [os.path.join(bindir, "roraro"), "-headless", "-config",
             os.path.join(site, "roraro.cfg")],
            cwd=site, env=env, stdout=subprocess.PIPE, stderr=self.stderr)
        self.port = 0
        line = b""
        deadline = time.monotonic() + 30
        os.set_blocking(self.proc.stdout.fileno(), False)
        while time.monotonic() < deadline and b"\n" not in line and self.proc.poll() is None:
            try:
                chunk = os.read(self.proc.stdout.fileno(), 256)
                line += chunk
            except BlockingIOError:
                time.sleep(0.05)
        m = re.match(rb"Listening on port: (\d+)", line)
        if m:
            self.port = int(m.group(1))

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def fds(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def kill(self):
        self.proc.kill()
        self.proc.wait()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                return self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.kill()
                return -1
        return self.proc.returncode


def configure(site, collections, extra=""):
    lines = ["[Server]", "SaveToRegistry=0", "PortNumber=0", "MaxClients=64", "Timeout=600",
             "RequestTimeout=%d" % REQUEST_DEADLINE, "Sanity=1", "Language=en", "LogFile=./status.log",
             "[HTML]", "Box=./html", "TemplateBox=./templates", "Default=start.hts",
             "Open=start.hts", "Hidden=hidden.hts", "Bogus=bogus.htm", "Browser=/bin/true",
             "[Logging]", "Enable=1", "LogFile=./access.log",
             "[Status]", "Enable=1", "Debug=0",
             "[Fulltext]", "Charmap=utf8", "Locale=english",
             "CollectionCount=%d" % len(collections)]
    for i, (name, path) in enumerate(collections, 1):
        lines += ["Name%d=%s" % (i, name), "Path%d=%s" % (i, path)]
    with open(os.path.join(site, "roraro.cfg"), "w") as f:
        f.write("\n".join(lines) + "\n" + extra)


class Load:
    """Normal and slow clients until stop() is called."""

    def __init__(self, port, rng):
        self.port = port
        self.rng = rng
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.latencies = []       # seconds, normal clients
        self.bad = []             # (path, status) of normal clients
        self.answered = collections.Counter()  # request path -> responses received
        self.slow_connections = 0
        self.longest_trickle = 0.0  # seconds a slow client's request was kept unanswered
        self.threads = []

    def get(self, path):
        """request(), counting the answer."""
        result = request(self.port, path)
        if result[0]:
            with self.lock:
                self.answered[path] += 1
        return result

    def normal(self, seed):
        rng = random.Random(seed)
        while not self.stopping.is_set():
            kind = rng.random()
            if kind < 0.3:
                path = rng.choice(["/style.css", "/bogus.htm"])
            elif kind < 0.6:
                path = rng.choice(["/start.hts", "/collections.hts", "/"])
            else:
                path = "/search.hts?Query=%s&DeliverTo=main&ResultOffset=%d" % (
                    rng.choice(WORDS), rng.choice([0, 0, 10, 20]))
            status, body, elapsed = self.get(path)
            with self.lock:
                self.latencies.append(elapsed)
                if status != 200:
                    self.bad.append((path, status or body.decode(errors="replace")))
            # Each request takes a connection, and each closed connection
            # holds its port for a while: the pace keeps the ports in use
            # well below what the system has.
            time.sleep(rng.uniform(0.05, 0.15))

    def slow(self):
        text = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % SLOW_PATH).encode()
        while not self.stopping.is_set():
            try:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=5)
            except OSError:
                time.sleep(0.5)
                continue
            with self.lock:
                self.slow_connections += 1
            s.settimeout(SLOW_BYTE_INTERVAL)
            data = b""
            opened = time.monotonic()
            try:
                for i in range(len(text)):
                    s.sendall(text[i:i + 1])
                    if not self._wait_quiet(s):
                        break
                with self.lock:
                    self.longest_trickle = max(self.longest_trickle, time.monotonic() - opened)
                # A request cut short by the end of the load is still
                # answered once the server sees the end of the stream.
                s.shutdown(socket.SHUT_WR)
                data = self._drain(s)
            except OSError:
                pass
            finally:
                s.close()
            # A request cut off before its first line ended is answered with
            # the 400 page, without a status line, as a one-line request. A
            # status page has two log lines: the page's and the answered
            # connection's.
            if data:
                status_page = not data.startswith(b"HTTP/1.1 200") and not data.startswith(b"HTTP/1.0 200")
                with self.lock:
                    self.answered[SLOW_KEY] += 2 if status_page else 1

    def _wait_quiet(self, s):
        """Waits one byte interval; False when the server answered or closed."""
        try:
            s.recv(1, socket.MSG_PEEK)
            return False
        except socket.timeout:
            return not self.stopping.is_set()

    @staticmethod
    def _drain(s):
        s.settimeout(5)
        data = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
        return data

    def start(self, slow=True):
        for i in range(NORMAL_CLIENTS):
            self.threads.append(threading.Thread(target=self.normal, args=(self.rng.random(),)))
        for _ in range(SLOW_CLIENTS if slow else 0):
            self.threads.append(threading.Thread(target=self.slow))
        for t in self.threads:
            t.daemon = True
            t.start()

    def stop(self):
        self.stopping.set()
        for t in self.threads:
            t.join(30)


def run_indexing(port, name, path, folder, load, timeout):
    """Starts an indexing run from the page and follows it; seconds or None."""
    start = time.monotonic()
    status, body, _ = load.get("/index.hts?Start=1&Create=1&Collection=%s&NewPath=%s&Folder=%s"
                               % (name, path, folder))
    if status != 200:
        return None
    while time.monotonic() - start < timeout:
        status, body, _ = load.get("/index.hts?Watch=1&Collection=%s" % name)
        if b": finished." in body:
            return time.monotonic() - start
        time.sleep(1)
    return None


def settle(server, before_rss, before_fds, wait):
    """Waits up to `wait` seconds for RSS and descriptors to come back."""
    deadline = time.monotonic() + wait
    while True:
        rss, fds = server.rss_kb(), server.fds()
        ok = rss <= before_rss * (1 + SETTLE_LIMIT) and fds <= before_fds * (1 + SETTLE_LIMIT)
        if ok or time.monotonic() > deadline:
            return rss, fds
        time.sleep(1)


def log_counts(lines):
    """Log lines per request path, the slow clients' lines under SLOW_KEY."""
    counts = collections.Counter()
    for line in lines:
        m = LOG_REQUEST.search(line)
        counts[m.group(1) if m and m.group(1) != SLOW_PATH else SLOW_KEY] += 1
    return counts


def log_lines(site):
    try:
        with open(os.path.join(site, "access.log"), "rb") as f:
            data = f.read()
    except OSError:
        return [], False
    whole = data == b"" or data.endswith(b"\n")
    return data.decode("latin-1").split("\n")[:-1] if data else [], whole


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", required=True, help="folder of roraro, roraro-index, roraro-indexer.so")
    ap.add_argument("--seconds", type=float, default=120)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = ap.parse_args()
    bindir = os.path.abspath(args.bin)
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("soak: seed %d, %g s of load" % (seed, args.seconds), flush=True)
    checks = Checks()

    site = tempfile.mkdtemp(prefix="roraro-soak-")
    try:
        shutil.copytree(os.path.join(ROOT, "site", "html"), os.path.join(site, "html"))
        shutil.copytree(os.path.join(ROOT, "site", "templates"), os.path.join(site, "templates"))
        with open(os.path.join(site, "templates", "en", "soak-close.hts"), "w") as f:
            f.write("#closecoll($$Collection)\nclosed\n")
        os.makedirs(os.path.join(site, "home"))
        for folder, count, tag in (("docs", MAIN_DOCS, "main"), ("docs2", FRESH_DOCS, "fresh"),
                                   ("docs3", KILLED_DOCS, "killed")):
            write_corpus(os.path.join(site, folder), count, rng, tag)
        r = subprocess.run([os.path.join(bindir, "roraro-index"), "--quiet",
                            os.path.join(site, "coll"), os.path.join(site, "docs")],
                           capture_output=True, text=True, timeout=300)
        if not checks.check(r.returncode == 0, "the main collection is built", r.stderr.strip()):
            return 1

        configure(site, [("main", "./coll")])
        server = Server(bindir, site)
        if not checks.check(server.port > 0, "the server starts"):
            return 1
        port = server.port

        # Warm-up: every kind of page once or more, so that first-use
        # allocations do not count as growth.
        warm = Load(port, rng)
        for _ in range(5):
            for path in ("/style.css", "/start.hts", "/collections.hts", "/",
                         "/bogus.htm", "/index.hts"):
                warm.get(path)
            for w in WORDS:
                warm.get("/search.hts?Query=%s&DeliverTo=main" % w)
        # Searches at once, so that every page thread has made what it
        # keeps (its search session's databases, its allocator heap).
        def search_words():
            for _ in range(3):
                for w in WORDS:
                    warm.get("/search.hts?Query=%s&DeliverTo=main" % w)
        searchers = [threading.Thread(target=search_words) for _ in range(2 * (os.cpu_count() or 1))]
        for t in searchers:
            t.start()
        for t in searchers:
            t.join()
        # Then a round of the load itself, slow clients and an indexing run
        # from the page included: what the load fills once (the search and
        # template caches, the allocator's arena of an indexing thread) is
        # bounded and is there before the measurement; what grows with every
        # round is what the check is for.
        # The allocator keeps some of what indexing threads used for the next
        # ones: it levels off after a few runs, which are made here.
        for i in range(3):
            name = "warm%d" % i
            run_indexing(port, name, os.path.join(site, name), os.path.join(site, "docs2"), warm, 60)
            warm.get("/soak-close.hts?Collection=%s" % name)
        warm.start()
        run_indexing(port, "warm", os.path.join(site, "warm"), os.path.join(site, "docs2"), warm, 60)
        time.sleep(min(10, args.seconds / 6))
        warm.stop()
        warm.get("/soak-close.hts?Collection=warm")
        # The slow clients' last connections are given up at their deadline.
        time.sleep(REQUEST_DEADLINE + 2)
        before_rss, before_fds = server.rss_kb(), server.fds()

        load = Load(port, rng)
        load_start = time.monotonic()
        load.start()
        time.sleep(min(5, args.seconds / 4))
        index_seconds = run_indexing(port, "fresh", os.path.join(site, "fresh"),
                                     os.path.join(site, "docs2"), load, max(60, args.seconds))
        time.sleep(max(0, load_start + args.seconds - time.monotonic()))
        load.stop()
        checks.check(index_seconds is not None, "the page-started indexing run finishes",
                     "%.1f s" % index_seconds if index_seconds else "")
        load.get("/soak-close.hts?Collection=fresh")

        lat = sorted(load.latencies)
        p99 = lat[int(len(lat) * 0.99)] * 1000 if lat else float("inf")
        checks.check(bool(lat) and p99 < P99_LIMIT_MS, "normal clients keep p99 under %g ms"
                     % P99_LIMIT_MS, "%d requests, p50 %.1f ms, p99 %.1f ms, max %.1f ms" % (
                         len(lat), lat[len(lat) // 2] * 1000 if lat else 0, p99,
                         lat[-1] * 1000 if lat else 0))
        checks.check(not load.bad, "normal clients are answered 200",
                     "%d others, first: %s" % (len(load.bad), load.bad[:3]) if load.bad else "")
        if args.seconds > REQUEST_DEADLINE + 10:
            checks.check(load.longest_trickle < REQUEST_DEADLINE + 5,
                         "a request that trickles in is cut off at the request deadline",
                         "longest kept %.1f s, deadline %d s, %d slow connections" % (
                             load.longest_trickle, REQUEST_DEADLINE, load.slow_connections))

        rss, fds = settle(server, before_rss, before_fds, 30)
        checks.check(rss <= before_rss * (1 + SETTLE_LIMIT), "RSS returns to within 5 %",
                     "%d kB before, %d kB after" % (before_rss, rss))
        checks.check(fds <= before_fds * (1 + SETTLE_LIMIT), "descriptors return to within 5 %",
                     "%d before, %d after" % (before_fds, fds))

        answered = warm.answered + load.answered
        deadline = time.monotonic() + 5
        while True:
            lines, whole = log_lines(site)
            torn = [l for l in lines if not LOG_LINE.match(l)]
            logged = log_counts(lines)
            differ = sorted((p, logged[p], answered[p]) for p in set(logged) | set(answered)
                            if logged[p] != answered[p])
            if (whole and not torn and not differ) or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        checks.check(whole and not torn and not differ,
                     "the access log has one whole line per answered request",
                     "%d lines, %d answered, %d not whole%s%s" % (
                         len(lines), sum(answered.values()), len(torn) + (0 if whole else 1),
                         (", first: %r" % torn[0][:120]) if torn else "",
                         (", (path, logged, answered): %s" % differ[:4]) if differ else ""))

        # A kill at a random moment of a page-started indexing run.
        # A kill at a random moment of a page-started indexing run, under load.
        killed_path = os.path.join(site, "killed")
        kill_load = Load(port, rng)
        kill_load.start()
        started = time.monotonic()
        kill_load.get("/index.hts?Start=1&Create=1&Collection=killed&NewPath=%s&Folder=%s"
                      % (killed_path, os.path.join(site, "docs3")))
        estimate = (index_seconds or 5) * KILLED_DOCS / FRESH_DOCS
        delay = rng.uniform(0, estimate)
        time.sleep(max(0, delay - (time.monotonic() - started)))
        server.kill()
        kill_load.stop()
        print("     killed the server %.2f s after the indexing run started" % delay, flush=True)
        lines, whole_after_kill = log_lines(site)
        answered += kill_load.answered
        logged = log_counts(lines)
        missing = sum(max(0, answered[p] - logged[p]) for p in answered)
        checks.check(missing == 0, "the access log keeps a line for every answer sent before the kill",
                     "%d answers have no line" % missing)

        exists = os.path.exists(killed_path)
        count = 0
        if exists:
            code, count, out = index_count(bindir, killed_path)
            checks.check(code == 0, "the killed run's collection opens", out.strip().split("\n")[0])
            checks.check(count % BATCH == 0 or count == KILLED_DOCS,
                         "it holds whole committed batches", "%d documents" % count)
        configure(site, [("main", "./coll")] + ([("killed", "./killed")] if exists else []))
        server = Server(bindir, site)
        if checks.check(server.port > 0, "the server starts again after the kill"):
            port = server.port
            status, body, _ = request(port, "/collections.hts")
            checks.check(status == 200 and (not exists or b"killed" in body),
                         "the restarted server lists its collections", "status %d" % status)
            status, body, _ = request(port, "/search.hts?Query=soakall&DeliverTo=main")
            checks.check(status == 200, "the restarted server searches", "status %d" % status)
            time.sleep(2)
            lines, whole = log_lines(site)
            torn = [l for l in lines if not LOG_LINE.match(l)]
            checks.check(whole and not torn, "the access log has whole lines after the kill",
                         "%d lines, %d not whole (the log %s in a line end when killed)" % (
                             len(lines), len(torn), "ended" if whole_after_kill else "did not end"))
            checks.check(server.stop() == 0, "the server stops cleanly")

        r = subprocess.run([os.path.join(bindir, "roraro-index"), "--quiet", killed_path,
                            os.path.join(site, "docs3")], capture_output=True, text=True,
                           timeout=300)
        code, count, out = index_count(bindir, killed_path)
        checks.check(r.returncode == 0 and count == KILLED_DOCS,
                     "the next indexing run completes the collection",
                     "exit %d, %d of %d documents %s" % (r.returncode, count, KILLED_DOCS,
                                                          r.stderr.strip()[-200:]))
    finally:
        if args.keep:
            print("soak: kept %s" % site)
        else:
            shutil.rmtree(site, ignore_errors=True)

    if checks.failed:
        print("soak: %d checks failed (seed %d)" % (len(checks.failed), seed), flush=True)
        return 1
    print("soak: every check passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
