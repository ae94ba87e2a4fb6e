#!/usr/bin/env bash
# Sets everything up, builds and starts the server on the shipped site
# (site/, configured by roraro.cfg); the browser opens on the start page.
# Stop the server with Ctrl+C, or with kill -TERM <pid> from another shell.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Only the programs this command runs: the server, the indexer and its
# module (the tests are built by scripts/test.sh).
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target roraro roraro-index roraro-indexer roraro-extract
mkdir -p build
# The demo collection: this machine's /usr/share/doc, indexed on the first
# run (roraro.cfg opens it as "demo"). An interrupted run resumes where it
# stopped the next time. The marker holds the version of what the indexer
# stores (titles, text digests, texts in pieces); a collection of an older
# one is read again.
demo_version=3
if [[ "$(cat build/demo-collection.done 2>/dev/null)" != "$demo_version" ]]; then
  force=()
  if [[ -e build/demo-collection.done ]]; then force=(--force); fi
  echo "Indexing /usr/share/doc into build/demo-collection (first run only)..." >&2
  status=0
  build/release/bin/roraro-index "${force[@]}" build/demo-collection /usr/share/doc || status=$?
  # Status 1: some documents could not be read; the collection is complete.
  if [[ $status -eq 0 || $status -eq 1 ]]; then echo "$demo_version" > build/demo-collection.done; fi
fi
# The server watches the demo collection's folder (Watch1=1); a collection
# indexed before runs recorded their folders learns it from one update
# (unchanged files are skipped). A server that watches it already says so.
if [[ -e build/demo-collection.done && ! -e build/demo-collection.folders ]]; then
  status=0
  build/release/bin/roraro-index --quiet build/demo-collection /usr/share/doc >/dev/null || status=$?
  if [[ $status -eq 0 || $status -eq 1 ]]; then touch build/demo-collection.folders; fi
fi
echo "Starting RorAro on site/ in $(pwd); stop it with Ctrl+C (or kill -TERM <pid>)." >&2
exec build/release/bin/roraro "$@"
