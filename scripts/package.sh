#!/usr/bin/env bash
# Builds TARNWICK and makes the Debian package build/tarnwick_<version>_amd64.deb from the
# same install rules as scripts/install.sh, with everything under /usr. Its Depends come
# from the libraries the binaries link (dpkg-shlibdeps). lintian then checks it.
#
#   --no-build     package what the build folder already holds
#   --no-lintian   skip the lintian check
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARNWICK_BUILD_DIR:-$root/build}"

build_first=1 run_lintian=1
for arg in "$@"; do
  case "$arg" in
    --no-build) build_first=0 ;;
    --no-lintian) run_lintian=0 ;;
    *) echo "package: unknown argument '$arg'" >&2; exit 2 ;;
  esac
done

if [ "$build_first" -eq 1 ]; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" --target tarnwick-product
fi

version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
deb="$build/tarnwick_${version}_amd64.deb"
rm -f -- "$deb"
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)
[ -f "$deb" ] || { echo "package: cpack made no $deb" >&2; exit 1; }
echo "package: $deb"

if [ "$run_lintian" -eq 1 ]; then
  lintian --info "$deb" || true
fi
