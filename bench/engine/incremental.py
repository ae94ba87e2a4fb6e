#!/usr/bin/env python3
"""What an update of a collection costs against indexing it whole.

    bench/engine/incremental.py [--sizes 10000,100000] [--build DIR]
                                [--indexer FOLDER] [--batch N] [--threads N]
                                [--no-omindex] [--keep]

For each size, generates the documents of scale.py (20-80 Zipf-drawn words,
in folders of 1000), indexes them with roraro-index (--no-compact, and the
default batches unless --batch), then times the runs a user makes
afterwards over the same folder:

  unchanged   nothing changed since the first run;
  touched 1%  1% of the files rewritten (new text, new time);
  removed 1%  1% of the files deleted;
  added 1%    1% more files;
  default     1% of the files rewritten again, indexed by a run with the
              default options (which may compact the collection after it).

Each run's time is shown with its share of the first run's. Then Xapian's
omindex indexes the same folder (as it is by then) into a database of its
own, and 1% of the files are rewritten again and indexed by roraro-index
(--no-compact) and by omindex in turn: the second table puts the two
beside each other. --indexer
names a folder with another roraro-index (and its libraries) to compare,
for instance one built from an earlier commit. Everything lives in a
temporary folder that is removed at the end (unless --keep). Not a test.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scale  # noqa: E402  (the same documents as the scale table)


def run(binary, env, args):
    start = time.monotonic()
    p = subprocess.run([binary, "--quiet"] + args, stdout=subprocess.DEVNULL, env=env)
    seconds = time.monotonic() - start
    if p.returncode not in (0, 1):
        raise RuntimeError("roraro-index failed with status %d" % p.returncode)
    return seconds


def files_of(corpus):
    out = []
    for dirpath, _, names in os.walk(corpus):
        out.extend(os.path.join(dirpath, n) for n in names)
    out.sort()
    return out


def omindex(db, corpus):
    start = time.monotonic()
    p = subprocess.run(["omindex", "--db", db, "--url", "/", "-e", "skip", corpus],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.monotonic() - start
    if p.returncode != 0:
        raise RuntimeError("omindex failed: " + p.stderr.decode(errors="replace")[-2000:])
    return seconds


def touch(rnd, files, share, mark):
    for path in rnd.sample(files, share):
        with open(path, "a") as f:
            f.write("%s %d\n" % (mark, rnd.randrange(10 ** 9)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sizes", default="10000,100000")
    ap.add_argument("--build", default=os.path.join(scale.ROOT, "build", "release"))
    ap.add_argument("--indexer", help="folder of the roraro-index to measure (default: --build)")
    ap.add_argument("--batch", type=int, help="documents per commit (default: the indexer's)")
    ap.add_argument("--threads", type=int, help="threads reading files (default: the indexer's)")
    ap.add_argument("--no-omindex", action="store_true", help="leave omindex out")
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    peer = not a.no_omindex and shutil.which("omindex") is not None
    folder = os.path.abspath(a.indexer or os.path.join(a.build, "bin"))
    binary = os.path.join(folder, "roraro-index")
    env = dict(os.environ, LD_LIBRARY_PATH=folder)
    vocab = scale.words(scale.VOCABULARY)
    weights = scale.zipf_weights(scale.VOCABULARY)
    cumulative = []
    total = 0.0
    for w in weights:
        total += w
        cumulative.append(total)
    work = tempfile.mkdtemp(prefix="incremental-bench-")
    print("| documents | first run | docs/s | unchanged | touched 1% | removed 1% | added 1% "
          "| default |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|")
    beside = []
    try:
        for size in [int(s) for s in a.sizes.split(",")]:
            corpus = os.path.join(work, "docs%d" % size)
            coll = os.path.join(work, "coll%d" % size)
            scale.generate(corpus, size, vocab, cumulative)
            options = ["--no-compact"]
            if a.batch:
                options += ["--batch", str(a.batch)]
            if a.threads:
                options += ["--threads", str(a.threads)]
            common = options + [coll, corpus]
            first = run(binary, env, common)
            rnd = random.Random(size)
            files = files_of(corpus)
            share = max(1, size // 100)
            times = [run(binary, env, common)]
            touch(rnd, files, share, "touched")
            times.append(run(binary, env, common))
            for path in rnd.sample(files, share):
                os.remove(path)
            times.append(run(binary, env, common))
            scale.generate(os.path.join(corpus, "added"), share, vocab, cumulative, first=size)
            times.append(run(binary, env, common))
            touch(rnd, files_of(corpus), share, "touched again")
            times.append(run(binary, env, [o for o in options if o != "--no-compact"] +
                             [coll, corpus]))
            cells = ["%.2f s (%.1f%%)" % (t, 100 * t / first) for t in times]
            print("| %d | %.1f s | %.0f | %s |" % (size, first, size / first, " | ".join(cells)))
            sys.stdout.flush()
            if peer:
                db = os.path.join(work, "omega%d" % size)
                peer_first = omindex(db, corpus)
                touch(rnd, files_of(corpus), share, "touched for both")
                ours = run(binary, env, common)
                theirs = omindex(db, corpus)
                beside.append((size, first, ours, peer_first, theirs))
                shutil.rmtree(db)
            shutil.rmtree(corpus)
            shutil.rmtree(coll)
        if beside:
            print()
            print("| documents | roraro-index first run | touched 1% | omindex first run "
                  "| touched 1% | ours / omindex |")
            print("|---:|---:|---:|---:|---:|---:|")
            for size, first, ours, peer_first, theirs in beside:
                print("| %d | %.1f s | %.2f s (%.1f%%) | %.1f s | %.2f s (%.1f%%) | %.2f |" % (
                    size, first, ours, 100 * ours / first, peer_first, theirs,
                    100 * theirs / peer_first, ours / theirs))
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
