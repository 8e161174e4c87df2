#!/usr/bin/env bash
# Sets up the machine, builds the standalone TARNWICK app and launches it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target Tarnwick_Standalone

app="${TARNWICK_BUILD_DIR:-$root/build}/Tarnwick_artefacts/Release/Standalone/TARNWICK"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "TARNWICK is built at $app, but there is no display to open its window on." >&2
  echo "Run this from a desktop session (or set DISPLAY)." >&2
  exit 1
fi
exec "$app" "$@"
