#!/usr/bin/env bash
# Sets everything up, builds and runs the program's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-release.sh
exec build/release/bin/dorvex -m -t samples "${1:-hello.hts}" "${2:-name=World&count=3}"
