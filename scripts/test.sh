#!/usr/bin/env bash
# Sets everything up, builds and runs every test: clang-tidy over the
# program's sources, the whole suite in the sanitizer build and in the
# optimised build users run, the server's tests in a ThreadSanitizer build,
# the fuzzers' saved inputs and a bounded fuzzing run, and the soak test.
# Every part runs even when an earlier one failed; the exit status is 1 when
# any failed.
#   FUZZ_SECONDS  seconds each fuzzer runs (default 45; 0 skips fuzzing)
#   SOAK_SECONDS  seconds of mixed load in the soak test (default 120; 0 skips it)
#   JOBS          parallel build and test jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-45}
soak_seconds=${SOAK_SECONDS:-120}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DRORARO_SANITIZE=ON -DRORARO_WERROR=ON >/dev/null
cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DRORARO_WERROR=ON >/dev/null
# The server's tests (label "server") under ThreadSanitizer: pages run on
# worker threads there.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRORARO_TSAN=ON \
      -DRORARO_WERROR=ON -DRORARO_SKIP=bench >/dev/null
# The fuzz harnesses need clang's libFuzzer: a build folder of their own.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE= \
      -DRORARO_FUZZ=ON >/dev/null
for build in asan rel tsan fuzz; do
  cmake --build "build/$build" -j "$jobs"
done

failed=()
part() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    echo "=== $name: passed"
  else
    echo "=== $name: FAILED"
    failed+=("$name")
  fi
}

part "clang-tidy, program sources" env JOBS="$jobs" scripts/tidy.sh build/asan
part "suite, sanitizer build" ctest --test-dir build/asan --output-on-failure -j "$jobs"
part "suite, optimised build" ctest --test-dir build/rel --output-on-failure -j "$jobs"
# A report in any process (the servers the tests start included) fails the
# part, whatever the test itself saw. (Threads left unjoined at an exit are
# not reported: the engine start's thread ends on its own.)
tsan_suite() {
  local reports
  reports=$(mktemp -d)
  TSAN_OPTIONS="halt_on_error=0 report_thread_leaks=0 log_path=$reports/tsan" \
    ctest --test-dir build/tsan -L server --output-on-failure -j "$jobs"
  local status=$?
  if compgen -G "$reports/tsan.*" >/dev/null; then
    cat "$reports"/tsan.* >&2
    status=1
  fi
  rm -rf "$reports"
  return $status
}
part "server tests, thread sanitizer build" tsan_suite
part "fuzz inputs, fuzz build" ctest --test-dir build/fuzz --output-on-failure -j "$jobs"
if [[ $fuzz_seconds -gt 0 ]]; then
  part "fuzzing, ${fuzz_seconds}s each" scripts/fuzz.sh "$fuzz_seconds"
fi
if [[ $soak_seconds -gt 0 ]]; then
  part "soak, optimised build" python3 tests/soak/soak.py --bin build/rel/bin \
       --seconds "$soak_seconds"
fi

if [[ ${#failed[@]} -gt 0 ]]; then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "All tests passed."
