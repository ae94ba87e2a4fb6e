#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a new user
# would: the layout, the installed server started from / with an empty
# HOME, the manual pages, --version and --help of each program, and the
# Debian package with its dependencies.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
server_pid=""
cleanup() {
  set +e
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install"; }

# The layout.
for f in bin/roraro bin/roraro-index bin/dorvex lib/libvdk.so lib/roraro/roraro-indexer.so \
         libexec/roraro/roraro-extract \
         share/roraro/roraro.cfg share/roraro/rorarocs.qm share/roraro/rorarode.qm \
         share/roraro/site/html/en share/roraro/site/templates/en/start.hts \
         share/applications/roraro.desktop share/icons/hicolor/scalable/apps/roraro.svg \
         share/man/man1/roraro.1 share/man/man1/roraro-index.1 share/man/man1/dorvex.1 \
         share/systemd/user/roraro.service; do
  [[ -e "$prefix/$f" ]] || fail "missing $f"
done
grep -qx "ExecStart=$prefix/bin/roraro -headless -quiet" "$prefix/share/systemd/user/roraro.service" ||
  fail "the user unit does not run the installed server headless"
grep -qx "Exec=$prefix/bin/roraro" "$prefix/share/applications/roraro.desktop" ||
  fail "the menu entry does not start the installed program"
[[ -e "$prefix/bin/roraro.cfg" ]] && fail "a settings file beside the installed program"

# A new user with nothing but a HOME.
home="$work/home"
mkdir -p "$home"
as_user() { (cd / && env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$@"); }

# Every program answers --version and --help and ends with status 0.
for p in roraro roraro-index dorvex; do
  out=$(as_user "$prefix/bin/$p" --version) || fail "$p --version"
  [[ "$out" == "$p 1."* ]] || fail "$p --version printed: $out"
  out=$(as_user "$prefix/bin/$p" --help) || fail "$p --help"
  grep -qi "usage" <<<"$out" || fail "$p --help printed: $out"
done

# The installed server from /, its settings made from the installed default.
(cd / && exec env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
   "$prefix/bin/roraro" -headless -quiet >"$work/out" 2>"$work/err") &
server_pid=$!
for _ in $(seq 150); do
  grep -q "Listening on port: " "$work/out" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's/^Listening on port: //p' "$work/out")
[[ -n "$port" ]] || { cat "$work/err" >&2; fail "the installed server did not listen"; }
mkdir -p "$work/docs"
echo "The grey heron waits at the water." >"$work/docs/heron.txt"
# The start page, then a collection made by the indexing page (the installed
# indexing module) in the data folder, and a search that finds the file.
python3 - "$port" "$work/docs" <<'PY' || fail "the installed site does not work"
import sys, time, urllib.parse, urllib.request
base = "http://127.0.0.1:%s/" % sys.argv[1]
def get(path):
    page = urllib.request.urlopen(base + path, timeout=10)
    assert page.status == 200, (path, page.status)
    return page.read().decode("utf-8")
body = get("")
assert "<form" in body and "search" in body, body[:400]
get("index.hts?" + urllib.parse.urlencode({"Start": 1, "Create": 1, "Collection": "docs",
                                            "NewPath": "./docs", "Folder": sys.argv[2]}))
for _ in range(100):
    if "heron.txt" in get("search.hts?Query=heron"):
        break
    time.sleep(0.1)
else:
    raise SystemExit("the new collection does not find heron.txt")
PY
kill "$server_pid"
wait "$server_pid" || fail "the server did not end with status 0 on SIGTERM"
server_pid=""
config="$home/.config/roraro/roraro.cfg"
[[ -f "$config" ]] || fail "no per-user settings $config"
grep -qx "Box=$prefix/share/roraro/site/html" "$config" || fail "the per-user settings miss the site"
[[ -f "$home/.local/share/roraro/roraro.log" ]] || fail "the access log is not in the data folder"
grep -q "GET / " "$home/.local/share/roraro/roraro.log" || fail "the request is not in the access log"
[[ -d "$home/.local/share/roraro/docs" ]] || fail "the new collection is not in the data folder"
grep -qx "Path1=./docs" "$config" || fail "the new collection is not in the per-user settings"

# The manual pages render without a warning.
for page in roraro roraro-index dorvex; do
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "man $page: $warnings"
  MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" 2>/dev/null | grep -q "EXIT STATUS" ||
    fail "man $page has no exit statuses"
done

# The Debian package, its dependencies found by dpkg-shlibdeps.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" \
   >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
deb=$(ls "$work"/package/*.deb)
dpkg-deb -c "$deb" >"$work/contents"
for f in ./usr/bin/roraro ./usr/bin/roraro-index ./usr/bin/dorvex ./usr/lib/libvdk.so \
         ./usr/lib/roraro/roraro-indexer.so ./usr/share/roraro/roraro.cfg \
         ./usr/share/man/man1/roraro.1 ./usr/share/systemd/user/roraro.service; do
  grep -q " $f\$" "$work/contents" || fail "the package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libxapian libqt6core6 libqt6widgets6 libc6; do
  grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib: $depends"
done
dpkg-deb -c "$deb" | awk '{print $6}'
echo "Depends: $depends"
echo "install_test: all good"
