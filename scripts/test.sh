#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers, runs the tests, then builds the fuzz
# targets with clang and runs each for a short bounded time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"

jobs="${ZARN_JOBS:-$(nproc)}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export SDL_AUDIODRIVER=dummy

build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON \
      -DZARN_BIN_DIR="$build/bin" -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build "$build" --parallel "$jobs"
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 300 "$@")

fuzzbuild="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzzbuild" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARN_FUZZ=ON \
      -DZARN_TESTS=OFF -DZARN_BENCH=OFF -DZARN_BIN_DIR="$fuzzbuild/bin" -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build "$fuzzbuild" --parallel "$jobs" --target fuzz_all
seconds="${ZARN_FUZZ_SECONDS:-10}"
for target in "$fuzzbuild"/fuzz/*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name="$(basename "$target")"
  # Seeds under fuzz/corpus/<target> start the run; libFuzzer adds its finds to a scratch copy.
  corpus=()
  if [ -d "$root/fuzz/corpus/$name" ]; then
    rm -rf "$fuzzbuild/corpus-$name"
    cp -r "$root/fuzz/corpus/$name" "$fuzzbuild/corpus-$name"
    corpus=("$fuzzbuild/corpus-$name")
  fi
  echo "fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${corpus[@]}" >"$fuzzbuild/$name.log" 2>&1 \
    || { tail -50 "$fuzzbuild/$name.log"; exit 1; }
done
echo "fuzzing passed"
bash "$root/scripts/test-threads.sh"
