#!/usr/bin/env bash
# Requests per second of roraro against nginx (one worker, set up at its best
# for static files: sendfile and tcp_nopush on, no access log) on loopback, in one
# run: 4 KiB, 256 KiB, 1 MiB and 4 MiB static files with 1 and 8 clients, and a two-line
# and a 42-line template page and the shipped search page with no query,
# with 8 clients (beside nginx's 4 KiB rate),
# one request per connection ("Connection: close"); the ratios to nginx;
# and, from a system-call trace, how many sends one 4 KiB response takes.
# A measurement, not a test.
#
#   bench/http/run.sh [seconds]
#
# Each file case runs ROUNDS times (default 5), nginx and roraro taking
# turns (which goes first alternates), and prints the median of each, the
# ratio of the medians, the lowest and highest ratio of one round's pair,
# and each server's median CPU time per request: load from elsewhere on
# the machine then falls on both alike instead of on whichever ran while it
# lasted, and the spread says how much it moved the figures.
#
# On a shared machine, give the servers and the load generator cores of
# their own: SERVER_CPUS (roraro and nginx, which never run at once) and
# CLIENT_CPUS (wrk) are cpu lists for taskset, e.g.
#   SERVER_CPUS=10-11 CLIENT_CPUS=12-13 bench/http/run.sh 5
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-5}
rounds=${ROUNDS:-5}
server_pin=()
client_pin=()
[[ -n "${SERVER_CPUS:-}" ]] && server_pin=(taskset -c "$SERVER_CPUS")
[[ -n "${CLIENT_CPUS:-}" ]] && client_pin=(taskset -c "$CLIENT_CPUS")

for tool in wrk nginx strace curl; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target roraro >/dev/null

work=$(mktemp -d)
roraro_pid=""
nginx_pid=""
cleanup() {
  [[ -n "$roraro_pid" ]] && kill "$roraro_pid" 2>/dev/null && wait "$roraro_pid" 2>/dev/null
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/html/en" "$work/templates/en" "$work/nginx"
head -c 4096 /dev/zero | tr '\0' 'x' > "$work/html/en/file4k.txt"
head -c 262144 /dev/zero | tr '\0' 'y' > "$work/html/en/file256k.txt"
head -c 1048576 /dev/zero | tr '\0' 'z' > "$work/html/en/file1m.txt"
head -c 4194304 /dev/zero | tr '\0' 'w' > "$work/html/en/file4m.txt"
cp "$work/html/en/"file*.txt "$work/nginx/"
{
  echo '<html><head><title>$title</title></head><body>'
  for i in $(seq 1 40); do echo "<p>Line $i of the page for \$q on port \$Port.</p>"; done
  echo '</body></html>'
} > "$work/templates/en/page.hts"
{
  echo '<html><head><title>$title</title></head><body>'
  echo '<p>The page for $q on port $Port.</p></body></html>'
} > "$work/templates/en/page2.hts"
# The shipped site's templates, for its search page with no query (the
# page's own cost: its includes, texts and form).
cp -r site/templates/. "$work/templates/"
cat > "$work/roraro.cfg" <<CFG
[Server]
SaveToRegistry=0
PortNumber=0
MaxClients=1000
[HTML]
Box=./html
TemplateBox=./templates
[Logging]
Enable=0
[Status]
Enable=0
CFG

(cd "$work" && XDG_CONFIG_HOME="$work/home" exec ${server_pin[@]+"${server_pin[@]}"} "$OLDPWD/$build/bin/roraro" -quiet -headless \
   -config "$work/roraro.cfg" > "$work/roraro.out" 2> "$work/roraro.err") &
roraro_pid=$!
for _ in $(seq 1 100); do grep -q "Listening on port" "$work/roraro.out" 2>/dev/null && break; sleep 0.1; done
roraro_port=$(sed -n 's/^Listening on port: //p' "$work/roraro.out")
[[ -n "$roraro_port" ]] || { echo "bench: roraro did not start" >&2; cat "$work/roraro.err" >&2; exit 1; }

# A port picked at random may be taken: another is tried.
for _ in 1 2 3 4 5; do
  nginx_port=$((20000 + RANDOM % 20000))
  cat > "$work/nginx/nginx.conf" <<CONF
  daemon off;
  master_process off;
  worker_processes 1;
  pid $work/nginx/nginx.pid;
  error_log $work/nginx/error.log;
  events { worker_connections 1024; }
  http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    keepalive_timeout 0;
    server {
      listen 127.0.0.1:$nginx_port;
      root $work/nginx;
    }
  }
CONF
  ${server_pin[@]+"${server_pin[@]}"} nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  sleep 0.5
  kill -0 "$nginx_pid" 2>/dev/null && break
  nginx_pid=""
done
[[ -n "$nginx_pid" ]] || { echo "bench: nginx did not start" >&2; cat "$work/nginx/error.log" >&2; exit 1; }

measure() {  # url clients -> requests per second, then the number of requests
  ${client_pin[@]+"${client_pin[@]}"} wrk -t"$(( $2 > 1 ? 2 : 1 ))" -c"$2" -d"${seconds}s" -H "Connection: close" "$1" |
    awk '/Requests\/sec/ { rate = $2 } /requests in/ { count = $1 } END { print rate; print count }'
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# measure_server pid url clients -> "requests/s microseconds-of-server-CPU-per-request"
measure_server() {
  local before after out
  before=$(cpu_ticks "$1")
  out=$(measure "$2" "$3")
  after=$(cpu_ticks "$1")
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" -v out="$out" 'BEGIN {
    split(out, f, "\n"); printf "%s %.1f\n", f[1], (f[2] > 0 ? ticks / hz * 1e6 / f[2] : 0) }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-22s %12s %12s %6s %11s %14s\n' "case" "nginx req/s" "roraro req/s" "ratio" \
  "round min-max" "CPU us/req n/r"
nginx_4k_8=""
for file in file4k.txt file256k.txt file1m.txt file4m.txt; do
  for clients in 1 8; do
    ns=() rs=() nc=() rc=() pairs=()
    for round in $(seq 1 "$rounds"); do
      if (( round % 2 )); then
        read -r n ncpu < <(measure_server "$nginx_pid" "http://127.0.0.1:$nginx_port/$file" "$clients")
        read -r r rcpu < <(measure_server "$roraro_pid" "http://127.0.0.1:$roraro_port/$file" "$clients")
      else
        read -r r rcpu < <(measure_server "$roraro_pid" "http://127.0.0.1:$roraro_port/$file" "$clients")
        read -r n ncpu < <(measure_server "$nginx_pid" "http://127.0.0.1:$nginx_port/$file" "$clients")
      fi
      ns+=("$n") rs+=("$r") nc+=("$ncpu") rc+=("$rcpu") pairs+=("$(ratio "$r" "$n")")
    done
    n=$(median "${ns[@]}")
    r=$(median "${rs[@]}")
    spread="$(printf '%s\n' "${pairs[@]}" | sort -g | head -1)-$(printf '%s\n' "${pairs[@]}" | sort -g | tail -1)"
    [[ "$file" == file4k.txt && $clients -eq 8 ]] && nginx_4k_8=$n
    size=${file#file}; size=${size%.txt}
    printf '%-22s %12s %12s %6s %11s %14s\n' "$size file, $clients client(s)" "$n" "$r" "$(ratio "$r" "$n")" \
      "$spread" "$(median "${nc[@]}")/$(median "${rc[@]}")"
  done
done
for page in page2 page; do
  lines=$(wc -l < "$work/templates/en/$page.hts")
  rate=$(measure "http://127.0.0.1:$roraro_port/$page.hts?q=bench&title=RorAro" 8 | head -1)
  printf '%-28s %14s %14s %8s\n' "$lines-line template, 8 clients" "(4k: $nginx_4k_8)" "$rate" \
    "$(ratio "$rate" "$nginx_4k_8")"
done
rate=$(measure "http://127.0.0.1:$roraro_port/search.hts" 8 | head -1)
printf '%-28s %14s %14s %8s\n' "search.hts, no query, 8 cl." "(4k: $nginx_4k_8)" "$rate" \
  "$(ratio "$rate" "$nginx_4k_8")"

# The sends of one 4 KiB response on the client's socket.
strace -f -qq -yy -p "$roraro_pid" -e trace=sendto,sendmsg,write,writev,sendfile -o "$work/strace.out" &
strace_pid=$!
sleep 0.5
curl -s -o /dev/null "http://127.0.0.1:$roraro_port/file4k.txt"
sleep 0.3
kill "$strace_pid" 2>/dev/null; wait "$strace_pid" 2>/dev/null || true
sends=$(grep -E "(sendto|sendmsg|write|writev|sendfile)\\([0-9]+<TCP" "$work/strace.out" | grep -c . || true)
echo "system calls that write one 4 KiB response to its socket: $sends"
