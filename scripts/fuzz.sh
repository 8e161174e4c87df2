#!/usr/bin/env bash
# A fuzzing campaign on the ASan + UBSan build (build-asan/, clang):
#   scripts/fuzz.sh [SECONDS] [NAME[=SECONDS]...]
# runs each fuzzer (every tests/fuzz/fuzz_*.cpp unless names are given) for SECONDS (default
# 900; a NAME=SECONDS pair sets one fuzzer's time), TARNWICK_FUZZ_JOBS of them at a time
# (default 2, the machine's two cores), from the committed corpus and regression inputs. Each
# input gets a few seconds (TARNWICK_FUZZ_INPUT_TIMEOUT, default 5) so a hang is reported as one,
# and one allocation over 256 MB is reported as an out-of-memory find; the run carries on past
# all of them. Afterwards every fuzzer's committed corpus
# (tests/fuzz/corpus/NAME) is replaced by a minimised merge of it and what the run found, and
# every crash, hang or out-of-memory find is copied to tests/fuzz/regressions/NAME, which the test
# command replays.
# Logs and the run's own finds stay in build-asan/fuzz-campaign/NAME/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-asan"
export CCACHE_BASEDIR="$root"

seconds=900
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds="$1"; shift
fi
jobs="${TARNWICK_FUZZ_JOBS:-2}"
input_timeout="${TARNWICK_FUZZ_INPUT_TIMEOUT:-5}"

declare -A time_for
names=()
if [ $# -eq 0 ]; then
  for f in "$root"/tests/fuzz/fuzz_*.cpp; do
    names+=("$(basename "$f" .cpp)")
  done
else
  for a in "$@"; do
    name="${a%%=*}"
    [ -f "$root/tests/fuzz/$name.cpp" ] || { echo "fuzz: no fuzzer tests/fuzz/$name.cpp" >&2; exit 2; }
    names+=("$name")
    [ "$a" = "$name" ] || time_for[$name]="${a#*=}"
  done
fi

"$root/scripts/setup.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARNWICK_SANITIZER=address -DTARNWICK_BENCHMARKS=OFF >/dev/null
fi
nice cmake --build "$build" --target "${names[@]}"

# The sanitizers as the tests run them: stop at the first report, which libFuzzer then keeps.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/tests/sanitizers/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=0"

campaign="$build/fuzz-campaign"

run_one() {
  local name="$1" secs="$2" dir="$campaign/$1"
  rm -rf "$dir"
  mkdir -p "$dir/found" "$dir/artifacts"
  local inputs=("$root/tests/fuzz/corpus/$name")
  [ -d "$root/tests/fuzz/regressions/$name" ] && inputs+=("$root/tests/fuzz/regressions/$name")
  local dict=()
  [ -f "$root/tests/fuzz/$name.dict" ] && dict=(-dict="$root/tests/fuzz/$name.dict")
  # Fork mode keeps going after a crash or a hang; each is saved under artifacts/.
  (cd "$dir" && nice -n 10 "$build/tests/fuzz/$name" "$dir/found" "${inputs[@]}" \
      "${dict[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$secs" -timeout="$input_timeout" -malloc_limit_mb=256 -rss_limit_mb=4096 \
      -artifact_prefix="$dir/artifacts/" >"$dir/fuzz.log" 2>&1) || true
}

echo "fuzz: ${names[*]}, ${jobs} at a time; logs in $campaign/NAME/fuzz.log"
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  secs="${time_for[$name]:-$seconds}"
  echo "fuzz: $name for ${secs}s"
  run_one "$name" "$secs" &
  running=$((running + 1))
done
wait

status=0
for name in "${names[@]}"; do
  dir="$campaign/$name"
  corpus="$root/tests/fuzz/corpus/$name"
  regressions="$root/tests/fuzz/regressions/$name"

  # Every crash and hang becomes a fixture, named by what it did and its content.
  found_bad=0
  for a in "$dir"/artifacts/*; do
    [ -f "$a" ] || continue
    kind="$(basename "$a" | cut -d- -f1)"
    mkdir -p "$regressions"
    cp "$a" "$regressions/$kind-$(sha1sum "$a" | cut -c1-12)"
    found_bad=$((found_bad + 1))
  done
  [ "$found_bad" -eq 0 ] || status=1

  # A fresh minimised corpus: what the committed one and this run cover, in as few inputs as do it.
  merged="$dir/merged"
  rm -rf "$merged" && mkdir -p "$merged"
  if (cd "$dir" && nice -n 10 "$build/tests/fuzz/$name" -merge=1 -timeout="$input_timeout" -malloc_limit_mb=256 -rss_limit_mb=4096 \
        "$merged" "$corpus" "$dir/found" >"$dir/merge.log" 2>&1) && [ -n "$(ls -A "$merged")" ]; then
    rm -rf "$corpus" && cp -r "$merged" "$corpus"
  else
    echo "fuzz: merging $name failed (see $dir/merge.log); its corpus is left as it was" >&2
    status=1
  fi

  # The last progress line of fork mode: "#RUNS: cov: N ft: N corp: N ... oom/timeout/crash: a/b/c ..."
  last="$(grep -E '^#[0-9]+: cov:' "$dir/fuzz.log" | tail -n 1 || true)"
  printf 'fuzz: %-22s %s | corpus %s files, %s | %d new fixtures\n' "$name" \
    "${last:-no progress line, see $dir/fuzz.log}" "$(ls "$corpus" | wc -l)" "$(du -sh "$corpus" | cut -f1)" "$found_bad"
done
exit "$status"
