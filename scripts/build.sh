#!/usr/bin/env bash
# Configures and builds TARNWICK into build/ (Release, Ninja, ccache). Extra arguments are
# passed to the build, e.g. `scripts/build.sh --target Tarnwick_Standalone`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARNWICK_BUILD_DIR:-$root/build}"

# Paths relative to the checkout let ccache reuse objects across clones of the repo.
export CCACHE_BASEDIR="$root"
# Debug builds record the build folder; leaving it out of the hash lets clones share objects.
export CCACHE_NOHASHDIR=true

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" "$@"
