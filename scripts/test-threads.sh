#!/usr/bin/env bash
# Builds the test programs of code that runs on several threads with ThreadSanitizer (clang), in a small tree of
# their own beside the sanitizer tree, and runs their threaded tests. Arguments are passed to the test programs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${ZARN_JOBS:-$(nproc)}"
build="$root/build/tsan"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARN_TSAN=ON \
      -DZARN_BENCH=OFF -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1" \
      -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only" \
      -DZARN_BIN_DIR="$build/bin" >/dev/null
cmake --build "$build" --parallel "$jobs" --target zarn_net_connectionmanager_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# The network thread with its commands, events and blob reads, in this process and as the game's processes.
# The tick-rate test only measures time, which the sanitizer's slowness says nothing about.
"$build/source/zarn_net/connectionmanager/zarn_net_connectionmanager_tests" \
  --gtest_filter='ConnectionManagerThread*:NetworkProcesses.Blobs*:-*Sixty*' "$@"
echo "threaded tests passed"
