#!/usr/bin/env bash
# Builds the fuzz programs with clang and libFuzzer into build-fuzz/ and runs each for a bounded
# time (FUZZ_SECONDS, default 20). New crash inputs are left in build-fuzz/crashes/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build=${FUZZ_BUILD_DIR:-$here/build-fuzz}
seconds=${FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DINUT_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" -DINUT_BUILD_TESTS=OFF -DINUT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
mkdir -p "$build/crashes"
status=0
for exe in "$build"/bin/fuzz_*; do
  name=$(basename "$exe"); name=${name#fuzz_}
  work=$(mktemp -d)
  cp -r "$here/fuzz/corpus/$name/." "$work/" 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -artifact_prefix="$build/crashes/$name-" "$work" >"$build/$name.log" 2>&1; then
    echo "fuzz target $name failed; see $build/$name.log" >&2
    tail -30 "$build/$name.log" >&2
    status=1
  fi
  rm -rf "$work"
done
exit $status
