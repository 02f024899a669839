#!/usr/bin/env bash
# Makes the README's screenshot: starts the built program on a private Xvfb,
# holds a C major chord on the computer keyboard and captures the window.
# Usage: scripts/screenshot.sh [output.png]   (default docs/screenshot.png)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TONVELA_BUILD_DIR:-$ROOT/build}"
OUT="${1:-$ROOT/docs/screenshot.png}"
IMPORT=import
for tool in Xvfb xdotool "$IMPORT" xwininfo; do
  command -v "$tool" >/dev/null || { echo "screenshot: needs $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
mkdir -p "$(dirname "$OUT")"

DISPLAY_NUM=:93
Xvfb "$DISPLAY_NUM" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
APP=""
cleanup() { [ -n "$APP" ] && kill "$APP" 2>/dev/null; kill "$XVFB" 2>/dev/null || true; }
trap cleanup EXIT
export DISPLAY=$DISPLAY_NUM
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$BUILD/tonvela" >/dev/null 2>&1 &
APP=$!
WIN=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tonvela$' | head -1)
sleep 1
xdotool keydown a keydown d keydown g
sleep 0.5
"$IMPORT" -window "$WIN" "$OUT"
xdotool keyup a keyup d keyup g
echo "wrote $OUT"
