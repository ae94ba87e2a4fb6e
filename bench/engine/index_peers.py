#!/usr/bin/env python3
"""Indexes one corpus with roraro-index, Xapian's omindex (with and without
spelling data) and recollindex, taking turns, and prints documents per
second, peak memory and database size of each, with ratios to roraro-index.

    bench/engine/index_peers.py [--source DIR] [--rounds N] [--threads N] [--keep]

The corpus is a copy of --source (default /usr/share/doc) that every indexer
reads whole: .gz files decompressed, text and HTML files only. Each round
runs the four indexers once from empty databases, in an order that moves
by one each round; the medians over the rounds are printed. omindex's
database is compacted (xapian-compact) before it is measured, as
roraro-index compacts its own. The peers are Debian's xapian-omega and
recoll, installed when missing (as root).
"""
import argparse
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TEXT_EXTENSIONS = (".txt", ".html", ".htm", ".md", ".rst", ".text")


def ensure_peers():
    if shutil.which("omindex") and shutil.which("recollindex") and shutil.which("xapian-compact"):
        return
    if os.geteuid() != 0:
        sys.exit("index_peers.py: omindex or recollindex is missing; install them with\n"
                 "  sudo apt-get install -y xapian-omega xapian-tools recoll")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", "xapian-omega", "xapian-tools", "recoll"],
                   check=True, env=env)


def build():
    build_dir = os.path.join(ROOT, "build", "bench-engine")
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "roraro-index", "roraro-extract"],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "bin")


def is_text(data):
    head = data[:8192]
    if b"\0" in head:
        return False
    try:
        head.decode("utf-8")
        return True
    except UnicodeDecodeError as e:
        return e.start >= len(head) - 4  # a character cut at the end of the sample


def make_corpus(source, corpus):
    """Copies the text and HTML files of source, .gz ones decompressed."""
    count = 0
    for dirpath, _, files in os.walk(source):
        for name in files:
            path = os.path.join(dirpath, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                with open(path, "rb") as f:
                    data = f.read()
                if name.endswith(".gz"):
                    data = gzip.decompress(data)
                    name = name[:-3]
            except (OSError, EOFError, gzip.BadGzipFile):
                continue
            if not is_text(data):
                continue
            # Extensionless texts get ".txt" so that every indexer reads them.
            if not name.lower().endswith(TEXT_EXTENSIONS):
                name += ".txt"
            rel = os.path.relpath(dirpath, source)
            target = os.path.join(corpus, rel, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
            count += 1
    return count


def folder_bytes(path):
    total = 0
    for dirpath, _, files in os.walk(path):
        for f in files:
            total += os.path.getsize(os.path.join(dirpath, f))
    return total


def run_measured(command, env=None):
    """Seconds and peak resident set (bytes) of a command and its children."""
    start = time.perf_counter()
    p = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    seconds = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    err = p.stderr.read().decode(errors="replace")
    return seconds, usage.ru_maxrss * 1024, p.returncode, err


def xapian_docs(db):
    out = subprocess.run(["xapian-delve", db], stdout=subprocess.PIPE, text=True).stdout
    for line in out.splitlines():
        if line.startswith("number of documents"):
            return int(line.split("=")[1])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default="/usr/share/doc")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", type=int, default=0, help="roraro-index --threads (0: cores)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    ensure_peers()
    bin_dir = build()
    work = tempfile.mkdtemp(prefix="index-peers-")
    try:
        run(args, bin_dir, work)
    finally:
        if args.keep:
            print("work folder kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def run(args, bin_dir, work):
    corpus = os.path.join(work, "corpus")
    files = make_corpus(args.source, corpus)
    print(f"corpus: {files} text and HTML files of {args.source}, "
          f"{folder_bytes(corpus) / 1e6:.0f} MB")
    roraro = [os.path.join(bin_dir, "roraro-index"), "-q"]
    if args.threads:
        roraro += ["--threads", str(args.threads)]

    def ours(out):
        coll = os.path.join(out, "coll")
        s, rss, rc, err = run_measured(roraro + [coll, corpus])
        if rc not in (0, 1):
            sys.exit("roraro-index failed:\n" + err[-2000:])
        return s, rss, xapian_docs(coll), folder_bytes(coll)

    def omindex(out, spelling):
        db = os.path.join(out, "omega")
        command = ["omindex", "--db", db, "--url", "/", "-e", "skip"]
        if spelling:
            command.append("-S")
        s, rss, rc, err = run_measured(command + [corpus])
        if rc != 0:
            sys.exit("omindex failed:\n" + err[-2000:])
        compacted = os.path.join(out, "omega-compacted")
        subprocess.run(["xapian-compact", db, compacted], check=True, stdout=subprocess.DEVNULL)
        return s, rss, xapian_docs(compacted), folder_bytes(compacted)

    def recoll(out):
        conf = os.path.join(out, "recoll")
        os.makedirs(conf)
        with open(os.path.join(conf, "recoll.conf"), "w") as f:
            f.write(f"topdirs = {corpus}\ndbdir = {conf}/xapiandb\nnoaspell = 0\n"
                    "loglevel = 1\n")
        env = dict(os.environ, RECOLL_CONFDIR=conf, HOME=out)
        s, rss, rc, err = run_measured(["recollindex", "-c", conf, "-z"], env=env)
        if rc != 0:
            sys.exit("recollindex failed:\n" + err[-2000:])
        db = os.path.join(conf, "xapiandb")
        return s, rss, xapian_docs(db), folder_bytes(db)

    indexers = [
        ("roraro-index", ours),
        ("omindex", lambda out: omindex(out, False)),
        ("omindex -S", lambda out: omindex(out, True)),
        ("recollindex", recoll),
    ]
    results = {name: [] for name, _ in indexers}
    for r in range(args.rounds):
        order = indexers[r % len(indexers):] + indexers[:r % len(indexers)]
        for name, run_one in order:
            out = os.path.join(work, f"round{r}-{name.replace(' ', '')}")
            os.makedirs(out)
            results[name].append(run_one(out))
            shutil.rmtree(out, ignore_errors=True)

    def median(name, i):
        return statistics.median(v[i] for v in results[name])

    base = {
        "rate": statistics.median(v[2] / v[0] for v in results["roraro-index"]),
        "rss": median("roraro-index", 1),
        "size": median("roraro-index", 3),
    }
    print(f"\nmedians of {args.rounds} rounds, taking turns")
    print(f"{'indexer':16}{'documents':>10}{'seconds':>9}{'docs/s':>9}{'peak MB':>9}"
          f"{'db MB':>8}{'ours/it docs/s':>16}{'ours/it RSS':>13}{'ours/it db':>12}")
    for name, _ in indexers:
        rate = statistics.median(v[2] / v[0] for v in results[name])
        rss, size = median(name, 1), median(name, 3)
        print(f"{name:16}{int(median(name, 2)):>10}{median(name, 0):>9.1f}{rate:>9.0f}"
              f"{rss / 1e6:>9.0f}{size / 1e6:>8.0f}{base['rate'] / rate:>16.2f}"
              f"{base['rss'] / rss:>13.2f}{base['size'] / size:>12.2f}")


if __name__ == "__main__":
    main()
