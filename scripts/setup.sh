#!/usr/bin/env bash
# Installs what TARNWICK needs to build and test on Debian 12 (or Ubuntu), fetches the
# JUCE 8 sources Debian packages for its next release, and applies the project's JUCE
# patches (scripts/juce-patches/*.patch, in name order) on top of them.
# Idempotent: quiet when everything is already in place.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"
juce_version="8.0.6+ds-2"
juce_dir="$deps/juce-$juce_version"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

packages=(
  build-essential cmake ninja-build ccache pkg-config dpkg-dev patch
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev
  libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev libsndfile1-dev
  lv2-dev liblilv-dev libserd-dev libsord-dev libsratom-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  fonts-texgyre
  xvfb xauth x11-utils xdotool imagemagick
  jackd2 python3 python3-jack-client python3-numpy
  pipewire pipewire-bin pipewire-jack pipewire-alsa wireplumber dbus-daemon libpipewire-0.3-dev
  jalv sordi lilv-utils dpf-source qtractor
  file lintian desktop-file-utils linux-perf stress-ng gdb
  ffmpeg
  locales dosfstools fusefat
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks about real-time priority; answer for it.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

apt_dir="$deps/apt"
patches=("$root"/scripts/juce-patches/*.patch)
[ -e "${patches[0]}" ] || patches=()
# The stamp names the source package and every patch's content, so a changed, added or
# removed patch gives a fresh tree.
stamp="$(cd "$root" && { echo "$juce_version"; [ ${#patches[@]} -eq 0 ] || sha256sum "${patches[@]#$root/}"; } | sha256sum | cut -d' ' -f1)"
[ -f "$juce_dir/CMakeLists.txt" ] && [ "$(cat "$juce_dir/.tarnwick-patches" 2>/dev/null)" = "$stamp" ] && exit 0

# The archive comes from this machine's own apt sources, so no mirror is baked in here.
archive_uri() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN{RS="";FS="\n"}
         { uris="";deb=0;suites=""
           for(i=1;i<=NF;i++){
             if($i ~ /^Types:/ && $i ~ /deb/) deb=1
             if($i ~ /^URIs:/){ sub(/^URIs:[ \t]*/,"",$i); uris=$i }
             if($i ~ /^Suites:/) suites=$i }
           if(deb && uris ~ /\/debian\/?$/ && suites !~ /security/){ split(uris,u," "); print u[1]; exit } }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 ~ /^deb(-src)?$/ { for(i=2;i<=NF;i++) if($i ~ /^[a-z]+:\/\//){ if($i ~ /\/debian\/?$/) print $i; break } }' "$f"
  done
}

if ! ls "$apt_dir/src"/juce_*.dsc >/dev/null 2>&1; then
  uri="$(archive_uri | head -n 1)"
  if [ -z "$uri" ]; then
    echo "setup: no Debian archive found in this machine's apt sources; pass -DJUCE_DIR=/path/to/JUCE to CMake instead" >&2
    exit 1
  fi
  echo "setup: fetching JUCE $juce_version sources"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$apt_dir/src"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  echo "deb-src [signed-by=$keyring] $uri trixie main" >"$apt_dir/sources.list"
  apt_opts=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=root"
  )
  "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" update -qq
  (cd "$apt_dir/src" && "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" source --download-only -qq "juce=$juce_version" >/dev/null)
  [ "$(id -u)" -eq 0 ] || "${sudo_cmd[@]}" chown -R "$(id -u):$(id -g)" "$deps"
fi

rm -rf "$juce_dir.tmp"
dpkg-source --no-check -x "$apt_dir/src"/juce_*.dsc "$juce_dir.tmp" >/dev/null
for p in "${patches[@]}"; do
  if ! patch -d "$juce_dir.tmp" -p1 --forward --batch --quiet <"$p"; then
    echo "setup: $(basename "$p") does not apply to JUCE $juce_version" >&2
    rm -rf "$juce_dir.tmp"
    exit 1
  fi
done
echo "$stamp" >"$juce_dir.tmp/.tarnwick-patches"
rm -rf "$juce_dir"
mv "$juce_dir.tmp" "$juce_dir"
echo "setup: JUCE sources in $juce_dir (${#patches[@]} project patches applied)"
