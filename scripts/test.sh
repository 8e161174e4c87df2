#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test. Tests that need a display get
# a virtual one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARNWICK_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

cd "$build"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" ctest --output-on-failure "$@"
fi
exec ctest --output-on-failure "$@"
