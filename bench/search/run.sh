#!/usr/bin/env bash
# The shipped search page against Xapian's Omega CGI under lighttpd and its
# command-line search (quest), on the same files, in one run. A measurement,
# not a test.
#
#   bench/search/run.sh [seconds]
#
# CORPUS=FOLDER measures a folder of text and HTML files as it is instead
# (a generated one: bench/engine/make_corpus.py), its databases kept in
# build/bench-search-NAME/.
#
# The files: a copy of a documentation folder (DOCS, default
# /usr/share/doc) that both indexers read whole: gzip-compressed files
# decompressed, text and HTML only, every text file named *.txt so that
# both take it for text. roraro-index and omindex (with spelling data, as
# ours keeps) index the copy once; the copy and both databases are kept in
# build/bench-search/ for later runs (delete it to make them again, as a
# copy made before the copies kept the files' times must be).
#
# Latency: every query form (one word, several words, a phrase, OR, NOT, a
# wildcard, NEAR, title:, date: and size: ranges) ROUNDS times, the
# systems taking turns query by query; median, p95 and p99 of each form and
# of all, ten results a page, and roraro's median and p99 of each form over
# its median of all. Omega's date ranges are its START and END filter; it
# has no size range, and quest neither (shown as "-"). quest is timed as a
# process, start included. The copy keeps the files' modification times.
#
# Throughput: requests per second with 8 and 32 clients (wrk, the queries
# in turn), each server given the cores of SERVER_CPUS (default: all; the
# CGI starts a process a request, so it uses them all); CLIENT_CPUS pins
# wrk. Pin both on a shared machine, e.g.
#   SERVER_CPUS=8-11 CLIENT_CPUS=12-13 bench/search/run.sh 5
set -euo pipefail
cd "$(dirname "$0")/../.."
project=$PWD
seconds=${1:-5}
rounds=${ROUNDS:-5}
docs=${DOCS:-/usr/share/doc}
server_pin=()
client_pin=()
[[ -n "${SERVER_CPUS:-}" ]] && server_pin=(taskset -c "$SERVER_CPUS")
[[ -n "${CLIENT_CPUS:-}" ]] && client_pin=(taskset -c "$CLIENT_CPUS")

for tool in quest omindex lighttpd wrk python3 gzip; do
  command -v "$tool" >/dev/null || [[ -x "/usr/sbin/$tool" ]] ||
    { echo "bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)
omega_cgi=/usr/lib/cgi-bin/omega/omega
[[ -x "$omega_cgi" ]] || { echo "bench: $omega_cgi is missing (xapian-omega)" >&2; exit 1; }

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target roraro roraro-index roraro-indexer >/dev/null

cache=$project/build/bench-search
corpus=$cache/corpus
if [[ -n "${CORPUS:-}" ]]; then
  # A folder of text and HTML files made already (bench/engine/make_corpus.py).
  corpus=$(cd "$CORPUS" && pwd)
  cache=$project/build/bench-search-$(basename "$corpus")
  mkdir -p "$cache"
  touch "$cache/corpus.done"
fi
if [[ ! -e "$cache/corpus.done" ]]; then
  echo "Copying $docs into $corpus (text and HTML, gzip decompressed; once)..." >&2
  rm -rf "$corpus" "$cache/roraro-db" "$cache/omega" "$cache"/*.done
  mkdir -p "$corpus"
  (cd "$docs" && find . -type f -print0) | while IFS= read -r -d '' f; do
    src="$docs/${f#./}"
    dest="$corpus/${f#./}"
    mkdir -p "$(dirname "$dest")"
    case "$f" in
      *.gz) dest=${dest%.gz}; part=$dest.part; gzip -dc "$src" > "$part" 2>/dev/null || { rm -f "$part"; continue; } ;;
      *) part=$dest.part; cp "$src" "$part" ;;
    esac
    touch -r "$src" "$part"  # for the date ranges
    case "$dest" in
      *.html | *.htm) mv "$part" "$dest" ;;
      *)
        if [[ -s "$part" ]] && grep -Iq . "$part"; then
          case "$dest" in *.txt) ;; *) dest=$dest.txt ;; esac
          mv "$part" "$dest"
        else
          rm -f "$part"
        fi ;;
    esac
  done
  touch "$cache/corpus.done"
fi
files=$(find "$corpus" -type f | wc -l)

if [[ ! -e "$cache/roraro-db.done" ]]; then
  echo "Indexing the copy with roraro-index (once)..." >&2
  "$build/bin/roraro-index" --quiet "$cache/roraro-db" "$corpus" || [[ $? -eq 1 ]]
  touch "$cache/roraro-db.done"
fi
if [[ ! -e "$cache/omega.done" ]]; then
  echo "Indexing the copy with omindex (once)..." >&2
  mkdir -p "$cache/omega"
  omindex --spelling --db "$cache/omega/docs" --url / "$corpus" >/dev/null
  touch "$cache/omega.done"
fi

work=$(mktemp -d)
roraro_pid=""
lighttpd_pid=""
cleanup() {
  [[ -n "$roraro_pid" ]] && kill "$roraro_pid" 2>/dev/null && wait "$roraro_pid" 2>/dev/null
  [[ -n "$lighttpd_pid" ]] && kill "$lighttpd_pid" 2>/dev/null && wait "$lighttpd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/roraro.cfg" <<CFG
[Server]
SaveToRegistry=0
PortNumber=0
Language=en
MaxClients=256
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
Name1=docs
Path1=$cache/roraro-db
CFG
(cd "$work" && XDG_CONFIG_HOME="$work/home" exec ${server_pin[@]+"${server_pin[@]}"} \
   "$project/$build/bin/roraro" -quiet -headless -config "$work/roraro.cfg" \
   > "$work/roraro.out" 2> "$work/roraro.err") &
roraro_pid=$!
for _ in $(seq 1 300); do grep -q "Listening on port" "$work/roraro.out" 2>/dev/null && break; sleep 0.1; done
roraro_port=$(sed -n 's/^Listening on port: \([0-9]*\).*/\1/p' "$work/roraro.out" | head -n 1)
[[ -n "$roraro_port" ]] || { echo "bench: roraro did not start" >&2; cat "$work/roraro.err" >&2; exit 1; }

# Omega as its package sets it up, but on our database folder and its own
# templates; lighttpd runs it as a CGI program.
mkdir -p "$work/omega-log" "$work/omega-cdb" "$work/www"
cat > "$work/omega.conf" <<CONF
database_dir $cache/omega
template_dir /usr/share/xapian-omega/templates
log_dir $work/omega-log
cdb_dir $work/omega-cdb
CONF
omega_port=$((20000 + RANDOM % 20000))
cat > "$work/lighttpd.conf" <<CONF
server.modules = ("mod_alias", "mod_cgi", "mod_setenv")
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = $omega_port
server.pid-file = "$work/lighttpd.pid"
server.errorlog = "$work/lighttpd.err"
server.max-connections = 1024
alias.url = ("/cgi-bin/omega" => "$omega_cgi")
cgi.assign = ("" => "")
setenv.add-environment = ("OMEGA_CONFIG_FILE" => "$work/omega.conf")
CONF
${server_pin[@]+"${server_pin[@]}"} "$lighttpd" -D -f "$work/lighttpd.conf" &
lighttpd_pid=$!
for _ in $(seq 1 50); do
  curl -s -o /dev/null "http://127.0.0.1:$omega_port/cgi-bin/omega?DB=docs&P=license" && break
  sleep 0.1
done

source_text="copy of $docs"
[[ -n "${CORPUS:-}" ]] && source_text="$corpus"
echo "files: $files ($source_text); roraro on port $roraro_port, Omega CGI under lighttpd on $omega_port"
python3 - "$roraro_port" "$omega_port" "$cache/omega/docs" "$rounds" <<'PY'
import calendar, http.client, statistics, subprocess, sys, time, urllib.parse

roraro_port, omega_port, omega_db, rounds = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
forms = {
    "one word": ["license", "debian", "python", "kernel", "security", "manual"],
    "several words": ["free software", "bug report", "gnu general public", "configuration file",
                      "network interface", "upstream version"],
    "phrase": ['"general public license"', '"bug report"', '"see the file"', '"free software"'],
    "OR": ["python OR perl", "kernel OR module", "license OR copyright OR warranty"],
    "NOT": ["license NOT gpl", "debian NOT ubuntu", "python -perl"],
    "wildcard": ["config*", "lib*", "doc*", "inst*"],
    "NEAR": ["free NEAR software", "bug NEAR report"],
    "title:": ["title:changelog", "title:readme", "title:license"],
    "date:": ["license date:2021..2024", "debian date:2023", "python date:..2019",
              "date:2024-03..2024-06"],
    "size:": ["license size:10k..100k", "debian size:..4k", "manual size:1M..", "size:200k..300k"],
}
# Omega's equivalents of the ranges: its date filter (START and END, days,
# over the D terms omindex adds); it has no size range. quest has neither.
def omega_params(q):
    words, params = [], {}
    for part in q.split():
        if part.startswith("date:"):
            begin, _, end = part[5:].partition("..")
            if not _:
                end = begin
            if begin:
                params["START"] = (begin.replace("-", "") + "0101")[:8]
            if end:
                e = end.replace("-", "")
                if len(e) == 6:  # a month: to its last day
                    e += "%02d" % calendar.monthrange(int(e[:4]), int(e[4:]))[1]
                params["END"] = e + ("1231" if len(e) == 4 else "")
        elif part.startswith("size:"):
            return None
        else:
            words.append(part)
    params["P"] = " ".join(words)
    return params

def has_range(q):
    return "date:" in q or "size:" in q

def get(port, path):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    conn.request("GET", path, headers={"Connection": "close"})
    body = conn.getresponse().read()
    conn.close()
    return body

def omega(q):
    params = omega_params(q)
    if params is None:
        return None
    return get(omega_port, "/cgi-bin/omega?" + urllib.parse.urlencode(dict(DB="docs", DEFAULTOP="and", **params)))

def quest(q):
    if has_range(q):
        return None
    return subprocess.run(["quest", "-d", omega_db, "-m", "10", q], stdout=subprocess.DEVNULL, check=True)

systems = {
    "roraro search.hts": lambda q: get(roraro_port, "/search.hts?" + urllib.parse.urlencode({"Query": q})),
    "Omega CGI, lighttpd": omega,
    "quest (process)": quest,
}
# Whether a system runs a query (None: it has no such form).
runs = {(name, q): run(q) is not None for name, run in systems.items()  # and warms it
        for qs in forms.values() for q in qs}
times = {(s, f): [] for s in systems for f in forms}
for _ in range(rounds):
    for form, qs in forms.items():
        for q in qs:
            for name, run in systems.items():  # turns, query by query
                if not runs[(name, q)]:
                    continue
                start = time.perf_counter()
                run(q)
                times[(name, form)].append((time.perf_counter() - start) * 1000)

def stats(values):
    v = sorted(values)
    at = lambda p: v[min(len(v) - 1, int(len(v) * p))]
    return statistics.median(v), at(0.95), at(0.99)

ours = "roraro search.hts"
all_median = statistics.median(t for (s, f), ts in times.items() if s == ours for t in ts)
print("\nlatency, ms (median / p95 / p99), %d rounds, ten results a page; the last column:" % rounds)
print("roraro's median and p99 of the form over its median of all queries")
print("%-16s" % "form" + "".join("%26s" % n for n in systems) + "%14s" % "x median")
for form in list(forms) + ["all"]:
    row = "%-16s" % form
    for name in systems:
        vals = [t for (s, f), ts in times.items() if s == name and (f == form or form == "all") for t in ts]
        row += "%26s" % ("%.2f / %.2f / %.2f" % stats(vals) if vals else "-")
    mine = [t for (s, f), ts in times.items() if s == ours and (f == form or form == "all") for t in ts]
    median, _, p99 = stats(mine)
    row += "%14s" % ("%.1f / %.1f" % (median / all_median, p99 / all_median))
    print(row)
PY

# Throughput with the queries in turn.
lua=$work/queries.lua
rate() {  # port prefix clients -> requests per second
  { printf 'local prefix = "%s"\n' "$2"; cat <<'LUA'
local queries = {"license", "free+software", "bug+report", "debian", "python", "kernel",
                 "%22general+public+license%22", "configuration+file", "security", "manual"}
local i = 0
request = function()
  i = i + 1
  return wrk.format("GET", prefix .. queries[(i % #queries) + 1], {["Connection"] = "close"})
end
LUA
  } > "$lua"
  ${client_pin[@]+"${client_pin[@]}"} wrk -t2 -c"$3" -d"${seconds}s" -s "$lua" "http://127.0.0.1:$1/" |
    awk '/Requests\/sec/ { print $2 }'
}
printf '\n%-28s %14s %14s %8s\n' "search pages, queries in turn" "Omega req/s" "roraro req/s" "ratio"
for clients in 8 32; do
  o=$(rate "$omega_port" "/cgi-bin/omega?DB=docs&DEFAULTOP=and&P=" "$clients")
  r=$(rate "$roraro_port" "/search.hts?Query=" "$clients")
  printf '%-28s %14s %14s %8s\n' "$clients clients" "$o" "$r" \
    "$(awk -v a="$r" -v b="$o" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
done
