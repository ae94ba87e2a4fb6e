#!/usr/bin/env bash
# Sets everything up, builds and starts the server on the shipped site
# (site/, configured by roraro.cfg); the browser opens on the start page.
# Stop the server with Ctrl+C, or with kill -TERM <pid> from another shell.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-release.sh
mkdir -p build
echo "RorAro serves site/ from $(pwd); stop it with Ctrl+C (or kill -TERM <pid>)." >&2
exec build/release/bin/roraro "$@"
