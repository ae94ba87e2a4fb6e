#!/usr/bin/env python3
"""Indexes one corpus with roraro-index and with Xapian's omindex, runs the
same 20 queries through the engine interface and through omega, and prints
the figures side by side: documents per second, database size, and query
latency (median and p95), with the ratios.

    bench/engine/compare.py [--corpus DIR] [--repeats N] [--keep]

The corpus defaults to /usr/share/doc (text, HTML and gzip files that ship
with the system). The engine is built in Release mode in build/bench-engine.
Both indexers start from empty databases in a temporary folder. Query
latency is measured three ways:
  engine (interface)  one result page through the C interface in a running
                      process: search, counts, five fields and the hit terms
                      of the first ten results;
  engine (process)    `roraro-index --search`, a process per query that opens
                      the collection and prints the first ten results with a
                      marked excerpt each;
  omega (process)     the omega CGI program, a process per query with its
                      standard template (first ten results with snippets).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OMEGA = "/usr/lib/cgi-bin/omega/omega"
OMEGA_TEMPLATES = "/var/lib/xapian-omega/templates"

QUERIES = [
    "copyright",
    "license",
    '"GNU General Public License"',
    "debian",
    "bug",
    "python",
    "documentation",
    "install",
    "changelog",
    "version",
    '"free software foundation"',
    "warranty",
    "upstream",
    "security",
    "librar*",
    "compile",
    "configuration AND file",
    "patch NOT kernel",
    "release notes",
    "maintainer",
]


def ensure_omega():
    if shutil.which("omindex") and os.path.exists(OMEGA):
        return
    if os.geteuid() != 0:
        sys.exit("compare.py: omindex and omega are missing; install them with\n"
                 "  sudo apt-get install -y xapian-omega")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", "xapian-omega"], check=True, env=env)


def build():
    build_dir = os.path.join(ROOT, "build", "bench-engine")
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "roraro-index",
                    "engine_query_bench"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "bin")


def folder_bytes(path):
    total = 0
    for dirpath, _, files in os.walk(path):
        for f in files:
            total += os.path.getsize(os.path.join(dirpath, f))
    return total


def timed(command, **kwargs):
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    return time.perf_counter() - start, result


def doc_count(db):
    out = subprocess.run(["xapian-delve", db], stdout=subprocess.PIPE, text=True).stdout
    for line in out.splitlines():
        if line.startswith("number of documents"):
            return int(line.split("=")[1])
    return 0


def p95(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(0.95 * (len(values) - 1) + 0.5))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", default="/usr/share/doc")
    parser.add_argument("--repeats", type=int, default=10)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    ensure_omega()
    bin_dir = build()
    work = tempfile.mkdtemp(prefix="engine-bench-")
    try:
        run(args, bin_dir, work)
    finally:
        if args.keep:
            print("work folder kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def run(args, bin_dir, work):
    coll = os.path.join(work, "coll")
    omega_data = os.path.join(work, "omega-data")
    omega_db = os.path.join(omega_data, "bench")
    os.makedirs(omega_data)

    print("corpus:", args.corpus)
    ours_time, ours = timed([os.path.join(bin_dir, "roraro-index"), "-q", coll, args.corpus])
    if ours.returncode not in (0, 1):
        sys.exit("roraro-index failed:\n" + ours.stderr.decode(errors="replace"))
    ours_docs = 0
    for line in ours.stdout.decode().splitlines():
        if line.startswith("Documents added:"):
            ours_docs = int(line.split(":")[1])
    peer_time, peer = timed(["omindex", "--db", omega_db, "--url", "/", "-e", "skip",
                             "-Fapplication/gzip:gzip -dc", args.corpus])
    if peer.returncode != 0:
        sys.exit("omindex failed:\n" + peer.stderr.decode(errors="replace")[-2000:])
    peer_docs = doc_count(omega_db)
    ours_size = folder_bytes(coll)
    peer_size = folder_bytes(omega_db)

    queries = os.path.join(work, "queries.txt")
    with open(queries, "w") as f:
        f.write("\n".join(QUERIES) + "\n")
    bench = subprocess.run([os.path.join(bin_dir, "engine_query_bench"), coll, queries,
                            str(max(args.repeats, 20))], stdout=subprocess.PIPE, text=True,
                           check=True)
    interface = {}
    interface_samples = []
    for line in bench.stdout.splitlines():
        retrieved, median, high, samples, query = line.split("\t", 4)
        interface[query] = (int(retrieved), float(median) / 1000, float(high) / 1000)
        interface_samples += [float(v) / 1000 for v in samples.split(",")]

    templates = os.path.join(work, "templates")
    shutil.copytree(OMEGA_TEMPLATES, templates)
    with open(os.path.join(templates, "count"), "w") as f:
        f.write("$msize\n")
    config = os.path.join(work, "omega.conf")
    with open(config, "w") as f:
        f.write(f"database_dir {omega_data}\ntemplate_dir {templates}\n"
                f"log_dir {work}\ncdb_dir {work}\n")

    def omega(query, fmt=None):
        qs = {"DB": "bench", "P": query, "DEFAULTOP": "or"}
        if fmt:
            qs["FMT"] = fmt
        env = dict(os.environ, OMEGA_CONFIG_FILE=config, GATEWAY_INTERFACE="CGI/1.1",
                   REQUEST_METHOD="GET", QUERY_STRING=urllib.parse.urlencode(qs))
        return timed([OMEGA], env=env)

    ours_proc_all, omega_all = [], []
    rows = []
    for q in QUERIES:
        _, counted = omega(q, "count")
        text = counted.stdout.decode(errors="replace").strip().splitlines()
        peer_matches = text[-1] if text else "?"
        ours_proc, peer_proc = [], []
        omega(q)  # warm the page cache for both
        subprocess.run([os.path.join(bin_dir, "roraro-index"), "--search", q, coll],
                       stdout=subprocess.DEVNULL)
        for _ in range(args.repeats):
            t, _ = timed([os.path.join(bin_dir, "roraro-index"), "--search", q, coll])
            ours_proc.append(t * 1000)
            t, _ = omega(q)
            peer_proc.append(t * 1000)
        ours_proc_all += ours_proc
        omega_all += peer_proc
        retrieved, median, _ = interface[q]
        rows.append((q, retrieved, peer_matches, median, statistics.median(ours_proc),
                     statistics.median(peer_proc)))

    def ratio(a, b):
        return f"{a / b:.2f}" if b else "-"

    print()
    print(f"{'indexing':28}{'roraro-index':>14}{'omindex':>14}{'ratio':>8}")
    print(f"{'documents':28}{ours_docs:>14}{peer_docs:>14}{ratio(ours_docs, peer_docs):>8}")
    print(f"{'time (s)':28}{ours_time:>14.1f}{peer_time:>14.1f}{ratio(ours_time, peer_time):>8}")
    ours_rate, peer_rate = ours_docs / ours_time, peer_docs / peer_time
    print(f"{'documents per second':28}{ours_rate:>14.1f}{peer_rate:>14.1f}"
          f"{ratio(ours_rate, peer_rate):>8}")
    print(f"{'database size (MB)':28}{ours_size / 1e6:>14.1f}{peer_size / 1e6:>14.1f}"
          f"{ratio(ours_size, peer_size):>8}")
    print()
    print(f"{'query latency (ms)':28}{'interface':>12}{'process':>12}{'omega':>12}"
          f"{'process/omega':>15}")
    print(f"{'median':28}{statistics.median(interface_samples):>12.2f}"
          f"{statistics.median(ours_proc_all):>12.2f}{statistics.median(omega_all):>12.2f}"
          f"{ratio(statistics.median(ours_proc_all), statistics.median(omega_all)):>15}")
    print(f"{'p95':28}{p95(interface_samples):>12.2f}{p95(ours_proc_all):>12.2f}{p95(omega_all):>12.2f}"
          f"{ratio(p95(ours_proc_all), p95(omega_all)):>15}")
    print()
    print(f"{'query':32}{'results':>9}{'omega':>9}{'interface':>11}{'process':>10}{'omega':>9}")
    for q, retrieved, peer_matches, median, proc, peer in rows:
        print(f"{q[:31]:32}{retrieved:>9}{peer_matches:>9}{median:>11.2f}{proc:>10.2f}"
              f"{peer:>9.2f}")
    print()
    print("interface: median of one result page through the C interface in a running process;")
    print("process and omega: one process per query, as a CGI program runs (times in ms).")
    print("omega's result counts are its estimates ($msize).")


if __name__ == "__main__":
    main()
