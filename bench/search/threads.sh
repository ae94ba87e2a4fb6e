#!/usr/bin/env bash
# Pages on the worker threads: the shipped search page's rate with one page
# thread on one core against N page threads on N cores, and how long a
# static file takes while a page that sleeps 2 s runs beside it. A
# measurement, not a test.
#
#   bench/search/threads.sh [seconds]
#
# The collection: DOCS (default /usr/share/doc) indexed once by
# roraro-index into build/bench-threads/ (delete it to index again).
# CORES (default 4) is N; the server runs pinned to the first core of
# SERVER_CPUS (default 0-3) for one thread and to all of them for N, wrk
# with CLIENTS (default 16) connections on CLIENT_CPUS (default: any).
set -euo pipefail
cd "$(dirname "$0")/../.."
project=$PWD
seconds=${1:-5}
docs=${DOCS:-/usr/share/doc}
cores=${CORES:-4}
server_cpus=${SERVER_CPUS:-0-$((cores - 1))}
clients=${CLIENTS:-16}
client_pin=()
[[ -n "${CLIENT_CPUS:-}" ]] && client_pin=(taskset -c "$CLIENT_CPUS")
for tool in wrk curl taskset python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target roraro roraro-index roraro-indexer >/dev/null

cache=$project/build/bench-threads
if [[ ! -e "$cache/db.done" ]]; then
  echo "Indexing $docs into $cache/db (once)..." >&2
  rm -rf "$cache"
  mkdir -p "$cache"
  "$build/bin/roraro-index" --quiet "$cache/db" "$docs" || [[ $? -eq 1 ]]
  touch "$cache/db.done"
fi

work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/templates/en" "$work/html/en"
cp -r "$project/site/templates/." "$work/templates/"
cp -r "$project/site/html/." "$work/html/"
printf 'before\n#SLEEP 2\nafter\n' > "$work/templates/en/sleep.hts"
head -c 4096 /dev/zero | tr '\0' x > "$work/html/en/four.txt"

start() {  # threads cpus -> port in $port
  cat > "$work/roraro.cfg" <<CFG
[Server]
SaveToRegistry=0
PortNumber=0
Language=en
MaxClients=256
PageThreads=$1
[HTML]
Box=$work/html
TemplateBox=$work/templates
[Logging]
Enable=0
[Status]
Enable=0
[Fulltext]
Charmap=utf8
Locale=english
CollectionCount=1
Name1=docs
Path1=$cache/db
CFG
  : > "$work/roraro.out"
  (cd "$work" && XDG_CONFIG_HOME="$work/home" exec taskset -c "$2" \
     "$project/$build/bin/roraro" -quiet -headless -config "$work/roraro.cfg" \
     > "$work/roraro.out" 2> "$work/roraro.err") &
  pid=$!
  for _ in $(seq 1 300); do grep -q "Listening on port" "$work/roraro.out" 2>/dev/null && break; sleep 0.1; done
  port=$(sed -n 's/^Listening on port: \([0-9]*\).*/\1/p' "$work/roraro.out" | head -n 1)
  [[ -n "$port" ]] || { echo "bench: roraro did not start" >&2; cat "$work/roraro.err" >&2; exit 1; }
  curl -s -o /dev/null "http://127.0.0.1:$port/search.hts?Query=license"  # the engine is up
}
stop() {
  kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  pid=""
}

lua=$work/queries.lua
cat > "$lua" <<'LUA'
local queries = {"license", "free+software", "bug+report", "debian", "python", "kernel",
                 "%22general+public+license%22", "configuration+file", "security", "manual"}
local i = 0
request = function()
  i = i + 1
  return wrk.format("GET", "/search.hts?Query=" .. queries[(i % #queries) + 1],
                    {["Connection"] = "close"})
end
LUA
rate() {
  ${client_pin[@]+"${client_pin[@]}"} wrk -t2 -c"$clients" -d"${seconds}s" -s "$lua" \
    "http://127.0.0.1:$port/" | awk '/Requests\/sec/ { print $2 }'
}
# Seconds a 4 KiB file takes while /sleep.hts runs beside it.
beside() {
  python3 - "$port" <<'PY'
import socket, sys, time
port = int(sys.argv[1])
slow = socket.create_connection(("127.0.0.1", port))
slow.sendall(b"GET /sleep.hts HTTP/1.0\r\n\r\n")
time.sleep(0.2)
t = time.monotonic()
s = socket.create_connection(("127.0.0.1", port))
s.sendall(b"GET /four.txt HTTP/1.0\r\n\r\n")
while s.recv(65536):
    pass
print("%.3f" % (time.monotonic() - t))
while slow.recv(65536):
    pass
PY
}

first=${server_cpus%%[-,]*}
start 1 "$first"
one=$(rate)
one_file=$(beside)
stop
start "$cores" "$server_cpus"
many=$(rate)
many_file=$(beside)
stop

printf '%-40s %14s %14s %8s\n' "search page, $clients clients" "1 thread/core" "$cores threads/cores" ratio
printf '%-40s %14s %14s %8s\n' "requests per second" "$one" "$many" \
  "$(awk -v a="$many" -v b="$one" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
printf '%-40s %14s %14s\n' "4 KiB file beside a #SLEEP 2 page (s)" "$one_file" "$many_file"
