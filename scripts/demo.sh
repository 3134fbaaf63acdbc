#!/usr/bin/env bash
# The main job on the built-in demo set-up.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
echo "Built into ${BUILD_DIR:-$here/build}."
