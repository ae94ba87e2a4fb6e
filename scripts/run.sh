#!/usr/bin/env bash
# Sets everything up, builds and starts the server on the shipped site
# (site/, configured by roraro.cfg); the browser opens on the start page.
# Stop the server with Ctrl+C, or with kill -TERM <pid> from another shell.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-release.sh
mkdir -p build
# The demo collection: this machine's /usr/share/doc, indexed on the first
# run (roraro.cfg opens it as "demo"). An interrupted run resumes where it
# stopped the next time.
if [[ ! -e build/demo-collection.done ]]; then
  echo "Indexing /usr/share/doc into build/demo-collection (first run only)..." >&2
  status=0
  build/release/bin/roraro-index build/demo-collection /usr/share/doc || status=$?
  # Status 1: some documents could not be read; the collection is complete.
  if [[ $status -eq 0 || $status -eq 1 ]]; then touch build/demo-collection.done; fi
fi
echo "RorAro serves site/ from $(pwd); stop it with Ctrl+C (or kill -TERM <pid>)." >&2
exec build/release/bin/roraro "$@"
