#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test:
#   1. the whole suite on the release build (unit, plug-in hosting, real-time safety, the app);
#   2. the unit tests and the app's PipeWire device under AddressSanitizer + UndefinedBehaviorSanitizer,
#      and each fuzzer over its committed corpus from a fixed seed for a fixed number of inputs
#      (TARNWICK_FUZZ_RUNS, default 20000), so the result depends on the code alone;
#   3. the tests where threads meet, under ThreadSanitizer.
# Tests that need a display get a virtual one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARNWICK_BUILD_DIR:-$root/build}"
export CCACHE_BASEDIR="$root"
# Debug builds record the build folder; leaving it out of the hash lets clones share objects.
export CCACHE_NOHASHDIR=true

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

run_ctest() {
  local dir="$1"; shift
  if [ -z "${DISPLAY:-}" ]; then
    (cd "$dir" && xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" ctest --output-on-failure "$@")
  else
    (cd "$dir" && ctest --output-on-failure "$@")
  fi
}

sanitized_build() {
  local dir="$1" sanitizer="$2"; shift 2
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTARNWICK_SANITIZER="$sanitizer" -DTARNWICK_BENCHMARKS=OFF \
      -DTARNWICK_FUZZ_RUNS="${TARNWICK_FUZZ_RUNS:-20000}" >/dev/null
  fi
  cmake --build "$dir" --target "$@"
}

run_ctest "$build"

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers =="
sanitized_build "$root/build-asan" address tarnwick-tests tarnwick-pipewire-probe fuzz_state fuzz_parameter_text fuzz_render_cli fuzz_audio_reader fuzz_extract_number
run_ctest "$root/build-asan"

echo "== concurrency tests under ThreadSanitizer =="
sanitized_build "$root/build-tsan" thread tarnwick-tests
run_ctest "$root/build-tsan"
