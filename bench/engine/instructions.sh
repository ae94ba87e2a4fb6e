#!/usr/bin/env bash
# Instructions of one warm search page in the engine, per query: a search,
# its counts, the fields of the first ten ranks (snippets included) and
# their hit terms, as engine_query_bench runs them, counted by callgrind (a
# count, not a time: it moves by well under 1 % between runs, where times
# on a shared machine move by a fifth). Each query is run 1 and 4 times
# after its warm-up; the difference over 3 is one warm page. A measurement,
# not a test.
#
#   bench/engine/instructions.sh COLLECTION QUERY_FILE [BUILD_DIR]
#
# QUERY_FILE holds one query a line; BUILD_DIR (default build/release)
# holds bin/engine_query_bench. Prints "millions<TAB>query" per query.
set -euo pipefail
[[ $# -ge 2 ]] || { echo "usage: $0 COLLECTION QUERY_FILE [BUILD_DIR]" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "bench: valgrind is missing (scripts/setup.sh installs it)" >&2; exit 1; }
collection=$1
queries=$2
bench=${3:-build/release}/bin/engine_query_bench
[[ -x "$bench" ]] || { echo "bench: $bench is missing (scripts/build-release.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count() {  # query file, repeats -> instructions
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bench" "$collection" "$1" "$2" 3 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
while IFS= read -r query; do
  [[ -z "$query" ]] && continue
  printf '%s\n' "$query" > "$work/query"
  one=$(count "$work/query" 1)
  four=$(count "$work/query" 4)
  awk -v a="$one" -v b="$four" -v q="$query" 'BEGIN { printf "%.1f\t%s\n", (b - a) / 3 / 1e6, q }'
done < "$queries"
