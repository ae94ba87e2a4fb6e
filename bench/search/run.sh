#!/usr/bin/env bash
# Latency of the shipped search page over the demo collection against
# Xapian's own command-line search on the same database, in one run: 200
# requests of 20 queries (ten results each), median, p95 and p99. The search
# command is timed as a process, start included. A measurement, not a test.
#
#   bench/search/run.sh [collection]     # default: build/demo-collection
set -euo pipefail
cd "$(dirname "$0")/../.."
project=$PWD
collection=$(realpath -m "${1:-build/demo-collection}")

for tool in quest python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target roraro roraro-index >/dev/null
if [[ ! -e "$collection/iamglass" && ! -e "$collection/iamchert" ]]; then
  echo "Indexing /usr/share/doc into $collection (once, a few minutes)..." >&2
  "$build/bin/roraro-index" --quiet "$collection" /usr/share/doc || [[ $? -eq 1 ]]
fi

# A collection made by an earlier indexer is searched the slow way (its
# texts are read whole): scripts/run.sh makes the demo collection again.
wanted=$(sed -n 's/^demo_version=//p' scripts/run.sh)
if [[ -e "$collection.done" && "$(cat "$collection.done")" != "$wanted" ]]; then
  echo "bench: $collection was made by an earlier indexer; scripts/run.sh makes it again" >&2
fi

work=$(mktemp -d)
roraro_pid=""
cleanup() {
  [[ -n "$roraro_pid" ]] && kill "$roraro_pid" 2>/dev/null && wait "$roraro_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/roraro.cfg" <<CFG
[Server]
SaveToRegistry=0
PortNumber=0
Language=en
[HTML]
Box=$project/site/html
TemplateBox=$project/site/templates
Hidden=hidden.hts
[Logging]
Enable=0
[Status]
Enable=0
[Fulltext]
Charmap=utf8
Locale=english
CollectionCount=1
Name1=demo
Path1=$collection
CFG

(cd "$work" && XDG_CONFIG_HOME="$work/home" exec "$project/$build/bin/roraro" -quiet -headless \
   -config "$work/roraro.cfg" > "$work/roraro.out" 2> "$work/roraro.err") &
roraro_pid=$!
for _ in $(seq 1 300); do grep -q "Listening on port" "$work/roraro.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^Listening on port: //p' "$work/roraro.out")
[[ -n "$port" ]] || { echo "bench: roraro did not start" >&2; cat "$work/roraro.err" >&2; exit 1; }

python3 - "$port" "$collection" <<'PY'
import http.client, statistics, subprocess, sys, time, urllib.parse

port, collection = int(sys.argv[1]), sys.argv[2]
queries = ["license", "copyright", "gnu general public", "debian", "bug report", "python", "library",
           "documentation", "changelog", "version", "free software", "warranty", "install",
           "configuration", "example", "manual", "kernel", "network", "security", "upstream"]
rounds = 10

def page(query):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request("GET", "/search.hts?" + urllib.parse.urlencode({"Query": query}))
    body = conn.getresponse().read()
    conn.close()
    return body

def quest(query):
    subprocess.run(["quest", "-d", collection, "-m", "10", query], stdout=subprocess.DEVNULL, check=True)

def timed(run):
    run(queries[0])  # warm the caches once
    times = []
    for _ in range(rounds):
        for q in queries:
            start = time.perf_counter()
            run(q)
            times.append((time.perf_counter() - start) * 1000)
    times.sort()
    at = lambda p: times[min(len(times) - 1, int(len(times) * p))]
    return statistics.median(times), at(0.95), at(0.99)

print("%-40s %8s %8s %8s" % ("200 requests of 20 queries, 10 results", "median", "p95", "p99"))
for name, run in (("roraro search.hts (ms)", page), ("quest, process start included (ms)", quest)):
    print("%-40s %8.2f %8.2f %8.2f" % ((name,) + timed(run)))
PY
