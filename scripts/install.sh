#!/usr/bin/env bash
# Installs TARNWICK: builds what is missing, then installs what the CMake install rules
# name (cmake/Install.cmake).
#
#   scripts/install.sh                  for you alone, no sudo: ~/.local/bin/tarnwick and
#                                       tarnwick-render, ~/.vst3/TARNWICK.vst3, ~/.lv2/TARNWICK.lv2,
#                                       ~/.clap/TARNWICK.clap, the VST3 presets in
#                                       ~/.vst3/presets/TARNWICK/TARNWICK, the menu entry and icons
#                                       under ~/.local/share
#   scripts/install.sh --prefix DIR     for everyone: DIR/bin, DIR/lib/vst3, DIR/lib/lv2,
#                                       DIR/lib/clap, DIR/share
#                                       (asks for sudo when DIR is not yours to write)
#   scripts/install.sh --uninstall [--prefix DIR]
#                                       removes what the install put there, and nothing else
#   --no-build                          install what the build folder already holds
#
# Each install leaves a record of the files it wrote and the folders it created in
# <prefix>/share/tarnwick/installed-files, which is what --uninstall goes by; installing
# again first takes the previous install away.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARNWICK_BUILD_DIR:-$root/build}"

usage() { sed -n '2,18s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; }

prefix="" uninstall=0 build_first=1
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] || { echo "install: --prefix needs a folder" >&2; exit 2; }; prefix="$2"; shift 2 ;;
    --prefix=*) prefix="${1#--prefix=}"; shift ;;
    --uninstall) uninstall=1; shift ;;
    --no-build) build_first=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "install: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done

# Where things go. A user's plug-ins live in ~/.vst3, ~/.lv2 and ~/.clap rather than under
# the prefix, so those are handed to the install rules; a system prefix keeps their
# defaults (lib/vst3, lib/lv2, lib/clap).
install_vars=()
if [ -n "$prefix" ]; then
  prefix="$(realpath -m -- "$prefix")"
else
  [ -n "${HOME:-}" ] || { echo "install: HOME is not set" >&2; exit 1; }
  prefix="$HOME/.local"
  install_vars=(-DTARNWICK_INSTALL_VST3_DIR="$HOME/.vst3" -DTARNWICK_INSTALL_LV2_DIR="$HOME/.lv2"
                -DTARNWICK_INSTALL_CLAP_DIR="$HOME/.clap" -DTARNWICK_INSTALL_VST3_PRESETS_DIR="$HOME/.vst3/presets")
fi
record="$prefix/share/tarnwick/installed-files"

# Writing a prefix such as /usr/local takes root; everything else runs as the user.
as_owner=()
nearest="$prefix"
while [ ! -e "$nearest" ]; do nearest="$(dirname "$nearest")"; done
if [ ! -w "$nearest" ] || { [ -e "$record" ] && [ ! -w "$record" ]; }; then
  [ "$(id -u)" -eq 0 ] || as_owner=(sudo)
fi

# Files first, then the folders the install created, deepest first; a folder that
# holds anything else by now stays.
remove_recorded() {
  local kind path dirs=()
  while IFS=' ' read -r kind path; do
    case "$kind" in
      file) if [ -f "$path" ] || [ -L "$path" ]; then "${as_owner[@]}" rm -f -- "$path"; fi ;;
      dir) dirs+=("$path") ;;
    esac
  done <"$record"
  "${as_owner[@]}" rm -f -- "$record"
  if [ ${#dirs[@]} -gt 0 ]; then
    printf '%s\n' "${dirs[@]}" | awk '{ print gsub("/", "/") "\t" $0 }' | sort -rn | cut -f2- |
      while IFS= read -r dir; do
        if [ -d "$dir" ]; then "${as_owner[@]}" rmdir --ignore-fail-on-non-empty -- "$dir"; fi
      done
  fi
}

if [ "$uninstall" -eq 1 ]; then
  if [ ! -f "$record" ]; then
    echo "install: TARNWICK is not installed in $prefix (no $record)"
    exit 0
  fi
  remove_recorded
  echo "install: removed TARNWICK from $prefix"
  exit 0
fi

if [ "$build_first" -eq 1 ]; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" --target tarnwick-product
elif [ ! -f "$build/cmake_install.cmake" ]; then
  echo "install: nothing is built in $build; run without --no-build" >&2
  exit 1
fi

# The install rules run into a staging folder first, as the user: that yields the list
# of files and, before anything is written, which folders do not exist yet.
stage="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-install.XXXXXX")"
trap 'rm -rf -- "$stage"' EXIT
DESTDIR="$stage" cmake -DCMAKE_INSTALL_PREFIX="$prefix" "${install_vars[@]}" \
  -P "$build/cmake_install.cmake" >/dev/null
mapfile -t files <"$build/install_manifest.txt"
[ ${#files[@]} -gt 0 ] || { echo "install: the install rules named no files" >&2; exit 1; }

[ ! -f "$record" ] || remove_recorded

declare -A created=()
for f in "${files[@]}" "$record"; do
  d="$(dirname "$f")"
  while [ ! -e "$d" ] && [ -z "${created[$d]:-}" ]; do
    created[$d]=1
    d="$(dirname "$d")"
  done
done

{
  for f in "${files[@]}"; do echo "file $f"; done
  for d in "${!created[@]}"; do echo "dir $d"; done
} >"$stage.record"
trap 'rm -rf -- "$stage" "$stage.record"' EXIT

for f in "${files[@]}"; do
  "${as_owner[@]}" mkdir -p -- "$(dirname "$f")"
  "${as_owner[@]}" cp -P --preserve=mode,timestamps -- "$stage$f" "$f"
done
"${as_owner[@]}" mkdir -p -- "$(dirname "$record")"
"${as_owner[@]}" cp -- "$stage.record" "$record"

echo "install: TARNWICK installed in $prefix"
bin="$prefix/bin"
case ":${PATH:-}:" in
  *":$bin:"*|*":$bin/:"*) ;;
  *) echo "install: note: $bin is not on your PATH; add it to run tarnwick and tarnwick-render by name" ;;
esac
