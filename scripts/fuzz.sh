#!/usr/bin/env bash
# Runs every fuzz harness of build/fuzz (configured with -DRORARO_FUZZ=ON and
# clang) for a bounded time, all at once, from its seeds and regressions.
# An input that makes a harness fail is copied to tests/fuzz/<corpus>/regressions
# (commit it: ctest replays it from then on) and the run fails.
#   scripts/fuzz.sh [SECONDS]   (default: $FUZZ_SECONDS, else 45)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-${FUZZ_SECONDS:-45}}
run=$root/build/fuzz/run
rm -rf "$run"
mkdir -p "$run"

# harness name, corpus folder (the two page harnesses share theirs)
harnesses=(
  "request request" "query_string query_string" "page page" "page_plain page"
  "profile profile" "engine_query engine_query" "extract_html extract_html"
  "extract_pdf extract_pdf" "extract_rtf extract_rtf" "extract_mail extract_mail"
)

pids=()
for entry in "${harnesses[@]}"; do
  read -r name corpus <<<"$entry"
  dir=$run/$name
  mkdir -p "$dir/corpus" "$dir/found"
  dict=()
  [[ -f tests/fuzz/$corpus.dict ]] && dict=(-dict="$root/tests/fuzz/$corpus.dict")
  # The harness runs in its own folder: the page harness may write only there.
  (cd "$dir" && exec "$root/build/fuzz/bin/fuzz_$name" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/found/" "${dict[@]}" \
      "$dir/corpus" "$root/tests/fuzz/$corpus/seeds" "$root/tests/fuzz/$corpus/regressions" \
      >"$dir/log" 2>&1) &
  pids+=("$!")
done

failed=0
i=0
for entry in "${harnesses[@]}"; do
  read -r name corpus <<<"$entry"
  dir=$run/$name
  status=0
  wait "${pids[$i]}" || status=$?
  i=$((i + 1))
  found=()
  for f in "$dir"/found/crash-* "$dir"/found/leak-* "$dir"/found/timeout-* "$dir"/found/oom-*; do
    [[ -e "$f" ]] && found+=("$f")
  done
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' || true)
  if [[ $status -ne 0 || ${#found[@]} -gt 0 ]]; then
    failed=1
    echo "fuzz $name: FAILED (exit $status), log: $dir/log" >&2
    for f in "${found[@]}"; do
      keep="$root/tests/fuzz/$corpus/regressions/$name-$(basename "$f")"
      cp "$f" "$keep"
      echo "  new regression input: ${keep#"$root"/}" >&2
    done
    grep -m1 -E 'ERROR: |SUMMARY: |deadly signal' "$dir/log" | sed 's/^/  /' >&2 || true
  else
    echo "fuzz $name: ok, ${execs:-?} inputs in ${seconds}s"
  fi
done
exit $failed
