#!/usr/bin/env bash
# Pages per second of the results page (50 rows x 5 fields) with the template
# loaded, beside Jinja2's compiled rate on the same page shape, in one run;
# then the site's own search page over ten results.
# A measurement, not a test.
#
#   bench/interp/run.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-2}

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target interp_bench >/dev/null
[[ -x "$build/bin/interp_bench" ]] || { echo "bench: Google Benchmark is missing (scripts/setup.sh installs it)" >&2; exit 1; }

rate() {  # pages/s of the benchmark the filter names
  "$build/bin/interp_bench" --benchmark_min_time="$seconds" --benchmark_filter="$1" --benchmark_format=json 2>/dev/null |
    python3 -c 'import json, sys; b = json.load(sys.stdin)["benchmarks"]; print("%.0f" % b[0]["pages/s"] if b else "-")'
}
ours=$(rate Loaded)
search=$(rate ShippedSearch)
# Debian's own python3 and python3-jinja2, whatever python3 comes first on
# the PATH.
jinja=$(/usr/bin/python3 bench/interp/jinja2_results.py "$seconds" 2>/dev/null || echo "")

printf '%-44s %10s\n' "results page, 50 rows x 5 fields" "pages/s"
printf '%-44s %10s\n' "dorvex, template loaded" "$ours"
if [[ -n "$jinja" ]]; then
  printf '%-44s %10s\n' "Jinja2, compiled template" "$jinja"
  awk -v a="$ours" -v b="$jinja" 'BEGIN { printf "%-44s %10.1f\n", "ratio dorvex/Jinja2", a / b }'
else
  echo "Jinja2: python3-jinja2 is not installed (scripts/setup.sh installs it)"
fi
printf '%-44s %10s\n' "site's search page, ten results" "$search"
