#!/usr/bin/env bash
# Runs the app tests and the plug-in host tests N times (default 10) while a CPU hog keeps twice
# as many workers busy as there are cores, and tells how many runs passed and how many of the
# app test's audio takes were disturbed and repeated. Tests that time things must hold up on a
# machine this busy; this is how to find out. On demand only, never part of scripts/test.sh:
#
#   scripts/build.sh --target Tarnwick_Standalone tarnwick-host-tests && scripts/soak.sh [N]
#
# SOAK_TESTS picks other tests (a ctest regex). Each run's full output is kept in build/soak/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARNWICK_BUILD_DIR:-$root/build}"
runs="${1:-10}"
tests="${SOAK_TESTS:-standalone_app|pipewire_app|Plugin}"
workers=$((2 * $(nproc)))

command -v stress-ng >/dev/null || { echo "soak: stress-ng is missing; run scripts/setup.sh" >&2; exit 1; }
[ -f "$build/CMakeCache.txt" ] || { echo "soak: no build in $build; run scripts/build.sh first" >&2; exit 1; }
logs="$build/soak"
rm -rf "$logs"
mkdir -p "$logs"

# The hog runs in a session of its own, so it and its workers end together by its group id.
setsid stress-ng --cpu "$workers" --quiet 2>"$logs/stress-ng.log" &
hog=$!
trap 'kill -TERM -- "-$hog" 2>/dev/null || true; wait "$hog" 2>/dev/null || true' EXIT
echo "soak: $runs runs of /$tests/ with stress-ng --cpu $workers on $(nproc) cores"

passed=0 repeated=0 clean=0
for run in $(seq 1 "$runs"); do
  log="$logs/run-$run.log"
  started=$SECONDS
  if (cd "$build" && xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
        ctest --output-on-failure -V -R "$tests") >"$log" 2>&1; then
    passed=$((passed + 1))
    verdict=passed
  else
    verdict="FAILED (see $log)"
  fi
  # Each app test ends with "takes repeated: R (clean takes: C)".
  r='' c=''
  read -r r c < <(sed -n 's/.*takes repeated: \([0-9]*\) (clean takes: \([0-9]*\)).*/\1 \2/p' "$log" |
                  awk '{ r += $1; c += $2 } END { if (NR) print r, c }') || true
  repeated=$((repeated + ${r:-0}))
  clean=$((clean + ${c:-0}))
  echo "soak: run $run $verdict in $((SECONDS - started)) s; takes repeated: ${r:-?}, clean: ${c:-?}"
done

echo "soak: $passed of $runs runs passed; $repeated takes repeated, $clean clean takes measured"
[ "$passed" -eq "$runs" ]
