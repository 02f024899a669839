#!/usr/bin/env bash
# Builds the Debian package and shows that it installs and runs on a clean
# Debian 12: a minimal bookworm system made with debootstrap (kept in
# build-deb-check/ for the next run), into which the package is installed with
# apt-get; the program is then started there and must find its SoundFont.
# Needs root and a Debian 12 mirror in this system's apt sources. Slow the
# first time (about 5 minutes); not part of the test command.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TONVELA_BUILD_DIR:-$ROOT/build}"
CHROOT="$ROOT/build-deb-check/bookworm"

# The Debian mirror this machine already installs bookworm from (not its
# security or updates suites), read from its apt sources in either format:
# one-line entries in sources.list and *.list, deb822 stanzas in *.sources.
apt_mirror() {
  local f
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -r "$f" ] || continue
      awk '
        { sub(/#.*/, "") }
        $1 == "deb" {
          i = 2
          if ($i ~ /^\[/) { while ($i !~ /\]$/ && i < NF) i++; i++ }
          if ($(i + 1) == "bookworm") { print $i; exit }
        }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -r "$f" ] || continue
      awk '
        function field(line) { sub(/^[^:]*:[[:space:]]*/, "", line); return line }
        function flush() {
          if (enabled != "no" && (" " types " ") ~ / deb / && (" " suites " ") ~ / bookworm / && uris != "") {
            split(uris, first, /[[:space:]]+/); print first[1]; found = 1
          }
          types = suites = uris = enabled = ""
        }
        /^[[:space:]]*#/ { next }
        /^[[:space:]]*$/ { flush(); if (found) exit; next }
        tolower($0) ~ /^types:/ { types = field($0) }
        tolower($0) ~ /^uris:/ { uris = field($0) }
        tolower($0) ~ /^suites:/ { suites = field($0) }
        tolower($0) ~ /^enabled:/ { enabled = tolower(field($0)) }
        END { if (!found) flush() }' "$f"
    done
  } | grep -E '^(https?|ftp|file):' | head -1
}

[ "$(id -u)" -eq 0 ] || { echo "check_deb: needs root (debootstrap and chroot)" >&2; exit 1; }
MIRROR="$(apt_mirror)"
if [ -z "$MIRROR" ]; then
  echo "check_deb: no Debian 12 (bookworm) mirror in this system's apt sources" >&2
  echo "check_deb: (looked in /etc/apt/sources.list and /etc/apt/sources.list.d/*.list, *.sources);" >&2
  echo "check_deb: add the mirror you install Debian packages from, then run this again" >&2
  exit 1
fi
echo "mirror: $MIRROR (from the apt sources)"
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null

"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
(cd "$BUILD" && cpack -G DEB >/dev/null)
DEB="$(ls -t "$BUILD"/tonvela_*.deb | head -1)"
echo "package: $DEB"
dpkg-deb --field "$DEB" Depends

if [ ! -x "$CHROOT/usr/bin/apt-get" ]; then
  echo "making a clean Debian 12 in $CHROOT"
  mkdir -p "$CHROOT"
  debootstrap --variant=minbase bookworm "$CHROOT" "$MIRROR" >/dev/null
fi

cleanup() {
  umount "$CHROOT/proc" 2>/dev/null || true
  umount "$CHROOT/dev" 2>/dev/null || true
}
trap cleanup EXIT
mount -t proc proc "$CHROOT/proc"
mount --bind /dev "$CHROOT/dev"
cp /etc/resolv.conf "$CHROOT/etc/resolv.conf"
cp "$DEB" "$CHROOT/tmp/"

# A fresh copy of the clean system each run would be slow; remove what the last run installed instead.
chroot "$CHROOT" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tonvela >/dev/null 2>&1 || true
chroot "$CHROOT" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
chroot "$CHROOT" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$DEB")" >/dev/null
echo "installed: $(chroot "$CHROOT" dpkg-query -W -f='${Package} ${Version}' tonvela)"

# The program runs offscreen for five seconds; a missing SoundFont or library
# would show on stderr or end it early.
set +e
chroot "$CHROOT" env QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/tonvela > "$ROOT/build-deb-check/run.log" 2>&1
status=$?
set -e
if [ "$status" -ne 124 ]; then
  echo "FAIL: tonvela ended with status $status:" >&2; cat "$ROOT/build-deb-check/run.log" >&2; exit 1
fi
if grep -q "^tonvela:" "$ROOT/build-deb-check/run.log"; then
  echo "FAIL: tonvela could not load its SoundFont:" >&2; grep "^tonvela:" "$ROOT/build-deb-check/run.log" >&2; exit 1
fi
chroot "$CHROOT" test -r /usr/share/tonvela/soundfonts/FluidR3_GM.sf2
echo "OK: the package installs on a clean Debian 12, starts, and finds /usr/share/tonvela/soundfonts/FluidR3_GM.sf2"
