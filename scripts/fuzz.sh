#!/usr/bin/env bash
# Fuzzes every harness in fuzz/ for SECONDS seconds each (default 60): builds them with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/ (BUILD_DIR picks another
# folder), then runs each from its seed corpus. New inputs go to build-fuzz/fuzz-corpus/<harness>/,
# crashes to build-fuzz/fuzz-artifacts/. Not part of ctest. Ends non-zero when a harness fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
case "$seconds" in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac
bash scripts/setup.sh
build="${BUILD_DIR:-build-fuzz}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZARVEL_LIBFUZZER=ON \
      -DZARVEL_BUILD_TESTS=OFF -DZARVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target zarvel_fuzzers
mkdir -p "$build/fuzz-artifacts"
status=0
while read -r harness corpus; do
  name="$(basename "$harness")"
  mkdir -p "$build/fuzz-corpus/$name"
  echo "== $name: ${seconds} s"
  if ! "$harness" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$build/fuzz-artifacts/$name-" "$build/fuzz-corpus/$name" ${corpus:+"$corpus"}; then
    echo "== $name FAILED (see $build/fuzz-artifacts/)"
    status=1
  fi
done < "$build/fuzzers.txt"
exit $status
