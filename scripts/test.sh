#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs every test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" "$@"
build=${BUILD_DIR:-$here/build}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
