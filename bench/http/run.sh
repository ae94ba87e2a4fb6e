#!/usr/bin/env bash
# Requests per second of roraro against nginx (one worker) on loopback, in one
# run: a 4 KiB static file and a template page, one request per connection
# ("Connection: close"). A measurement, not a test.
#
#   bench/http/run.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-5}
connections=${2:-4}

for tool in wrk nginx; do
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
cp "$work/html/en/file4k.txt" "$work/nginx/file4k.txt"
{
  echo '<html><head><title>$title</title></head><body>'
  for i in $(seq 1 40); do echo "<p>Line $i of the page for \$q on port \$Port.</p>"; done
  echo '</body></html>'
} > "$work/templates/en/page.hts"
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

(cd "$work" && XDG_CONFIG_HOME="$work/home" exec "$OLDPWD/$build/bin/roraro" -quiet -headless \
   -config "$work/roraro.cfg" > "$work/roraro.out" 2> "$work/roraro.err") &
roraro_pid=$!
for _ in $(seq 1 100); do grep -q "Listening on port" "$work/roraro.out" 2>/dev/null && break; sleep 0.1; done
roraro_port=$(sed -n 's/^Listening on port: //p' "$work/roraro.out")
[[ -n "$roraro_port" ]] || { echo "bench: roraro did not start" >&2; cat "$work/roraro.err" >&2; exit 1; }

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
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
sleep 0.5

measure() {  # url -> requests per second
  wrk -t1 -c"$connections" -d"${seconds}s" -H "Connection: close" "$1" |
    awk '/Requests\/sec/ { print $2 }'
}

nginx_file=$(measure "http://127.0.0.1:$nginx_port/file4k.txt")
roraro_file=$(measure "http://127.0.0.1:$roraro_port/file4k.txt")
roraro_page=$(measure "http://127.0.0.1:$roraro_port/page.hts?q=bench&title=RorAro")

printf '%-34s %12s\n' "case" "requests/s"
printf '%-34s %12s\n' "nginx, 4 KiB static file" "$nginx_file"
printf '%-34s %12s\n' "roraro, 4 KiB static file" "$roraro_file"
printf '%-34s %12s\n' "roraro, template page" "$roraro_page"
awk -v a="$roraro_file" -v b="$nginx_file" -v c="$roraro_page" 'BEGIN {
  if (b > 0) {
    printf "ratio roraro/nginx, static file:    %.2f\n", a / b
    printf "ratio roraro page/nginx file:       %.2f\n", c / b
  }
}'
