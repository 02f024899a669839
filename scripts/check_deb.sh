#!/usr/bin/env bash
# Builds the Debian package and shows that it installs and runs on a clean
# Debian 12: a minimal bookworm system made with debootstrap (kept in
# build-deb-check/ for the next run), into which the package is installed with
# apt-get; the program is then started there and must find its SoundFont.
# Needs root and Debian's package mirror. Slow the first time (about 5 minutes);
# not part of the test command.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TONVELA_BUILD_DIR:-$ROOT/build}"
CHROOT="$ROOT/build-deb-check/bookworm"
MIRROR="$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
MIRROR="${MIRROR:-http://deb.debian.org/debian}"

[ "$(id -u)" -eq 0 ] || { echo "check_deb: needs root (debootstrap and chroot)" >&2; exit 1; }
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
