#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the program's own
# sources (not the tests, benchmarks or generated files), from the compile
# commands of a build folder (default build/asan). Exit status 1 when it
# finds anything.
#   JOBS  parallel jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
jobs=${JOBS:-$(nproc)}
root=$(pwd)
mapfile -t files < <(python3 - "$build/compile_commands.json" "$root" <<'PY'
import json, sys
root = sys.argv[2] + "/"
seen = set()
for entry in json.load(open(sys.argv[1])):
    f = entry["file"]
    rel = f[len(root):] if f.startswith(root) else None
    if rel and rel.split("/")[0] in ("app", "http", "interp", "fulltext", "shell", "res"):
        seen.add(f)
print("\n".join(sorted(seen)))
PY
)
# The build's warning flags are gcc's: clang-tidy runs clang, which does not
# know all of them, and its own warnings are not the point here.
run-clang-tidy -p "$build" -j "$jobs" -quiet -extra-arg=-Wno-unknown-warning-option \
  -extra-arg=-Wno-error "${files[@]}" >"$build/clang-tidy.log" 2>&1 || true
if grep -q -E "(warning|error): .*\[[a-z0-9.,-]+\]" "$build/clang-tidy.log"; then
  grep -E "(warning|error): .*\[[a-z0-9.,-]+\]" "$build/clang-tidy.log" | sort -u
  echo "clang-tidy found the above (log: $build/clang-tidy.log)" >&2
  exit 1
fi
echo "clang-tidy: clean (${#files[@]} files)"
