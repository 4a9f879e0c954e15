#!/usr/bin/env bash
# Installs what is missing, builds the tests, benchmarks and fuzz targets in one clang tree with the sanitizers,
# runs the tests, then runs the fuzz targets side by side, each for a short bounded time. Arguments are passed
# to ctest.
#
# CI runs this through .ci/run on a fresh clone with two cores; its cost is measured there as
#   /usr/bin/time -v taskset -c 0,1 bash .ci/run
# (the user and system times are the processor time, the elapsed time the wall time).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"

jobs="${ZARN_JOBS:-$(nproc)}"
# The sanitizer runtime does not follow the dynamic TLS of libraries loaded at run time (the OpenGL driver's): with
# it tracked, the leak check at exit read a bogus block of the main thread now and then and crashed.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export SDL_AUDIODRIVER=dummy

# One tree serves the tests and the fuzz targets: the libraries carry the fuzzer's coverage hooks, the test
# programs link without libFuzzer. The code under test is optimised (-O1, which the sanitizers run well at);
# the test programs' own sources, compiled in unity batches of 64 over the test framework's precompiled
# headers, are not, which takes two thirds off their cost; nor are the benchmarks' (only built here). A batch
# still reads a large share of headers of its own: batches of 64 instead of 16 took about a third off the
# largest programs' compile time, at under 2 GB a compiler. The fuzz targets'
# harnesses stay optimised: unoptimised, they ran a fifth to two thirds of the inputs in their time. Line
# tables are all the sanitizers' reports need; lld links the large sanitizer binaries. The programs are not
# position-independent: a test process starts about 2,500 times a run, and the loader's 770,000 relative
# relocations of a sanitized program took an eighth of each start. A tree configured for another compiler is
# started afresh.
build="$root/build/test"
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DZARN_SANITIZE=ON -DZARN_FUZZ=ON -DZARN_UNITY=ON -DZARN_UNITY_BATCH=64 -DZARN_PCH=ON -DZARN_LINKER=lld \
      -DCMAKE_EXE_LINKER_FLAGS="-no-pie" \
      -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1" -DZARN_TEST_COMPILE_OPTIONS="-O0" \
      -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only" \
      -DZARN_BIN_DIR="$build/bin" >/dev/null
cmake --build "$build" --parallel "$jobs"
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 300 "$@")

# Each target starts from its seeds under fuzz/corpus/<target>, copied to a scratch folder that libFuzzer adds
# its finds to.
fuzz_one() {
  local target="$1" name corpus=()
  name="$(basename "$target")"
  if [ -d "$root/fuzz/corpus/$name" ]; then
    rm -rf "$build/fuzz/corpus-$name"
    cp -r "$root/fuzz/corpus/$name" "$build/fuzz/corpus-$name"
    corpus=("$build/fuzz/corpus-$name")
  fi
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${corpus[@]}" >"$build/fuzz/$name.log" 2>&1
  then
    echo "fuzzed $name for ${seconds}s"
  else
    echo "fuzzing $name failed:"
    tail -50 "$build/fuzz/$name.log"
    return 1
  fi
}
# The fuzzing of a test run shares one budget of processor seconds (ZARN_FUZZ_BUDGET, 320 by default) among the
# targets, at least 3 s and at most 10 s each, so that adding targets keeps the run inside its time; ZARN_FUZZ_SECONDS
# sets the time of each target instead (for longer runs by hand, e.g. ZARN_FUZZ_SECONDS=600).
# Only the targets of today's fuzz/*.cpp: a reused tree still holds the programs of targets whose source went.
fuzz_targets=()
for source in "$root"/fuzz/*.cpp; do
  [ -e "$source" ] || continue
  fuzz_targets+=("$build/fuzz/$(basename "$source" .cpp)")
done
targets=${#fuzz_targets[@]}
if [ -n "${ZARN_FUZZ_SECONDS:-}" ]; then
  seconds="$ZARN_FUZZ_SECONDS"
else
  seconds=$(( ${ZARN_FUZZ_BUDGET:-320} / (targets > 0 ? targets : 1) ))
  seconds=$(( seconds < 3 ? 3 : seconds > 10 ? 10 : seconds ))
fi
export -f fuzz_one
export root build seconds
if [ "$targets" -gt 0 ]; then
  printf '%s\0' "${fuzz_targets[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'fuzz_one "$0"' \
    || { echo "fuzzing failed"; exit 1; }
fi
echo "fuzzing passed"
bash "$root/scripts/test-threads.sh"
