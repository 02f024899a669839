#!/usr/bin/env bash
# Makes the README's screenshots: starts the built program on a private Xvfb,
# holds a C major chord on the computer keyboard and captures the window.
# The program plays into a private PulseAudio server's null sink.
# Usage: scripts/screenshot.sh [--beats] [output.png]   (default docs/screenshot.png)
#   --beats: chooses "Armónicos exactos", ticks "Onda real (loopback)" and
#            waits until the beats measured in the sound are shown (default
#            output docs/beats.png).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TONVELA_BUILD_DIR:-$ROOT/build}"
BEATS=0
if [ "${1:-}" = "--beats" ]; then BEATS=1; shift; fi
if [ "$BEATS" -eq 1 ]; then OUT="${1:-$ROOT/docs/beats.png}"; else OUT="${1:-$ROOT/docs/screenshot.png}"; fi
IMPORT=import
for tool in Xvfb xdotool "$IMPORT" xwininfo; do
  command -v "$tool" >/dev/null || { echo "screenshot: needs $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
mkdir -p "$(dirname "$OUT")"

DISPLAY_NUM=:93
Xvfb "$DISPLAY_NUM" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
APP=""
PULSE_PID=""
PULSE_DIR=""
cleanup() {
  [ -n "$APP" ] && kill "$APP" 2>/dev/null
  [ -n "$PULSE_PID" ] && kill "$PULSE_PID" 2>/dev/null
  [ -n "$PULSE_DIR" ] && rm -rf "$PULSE_DIR"
  kill "$XVFB" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$DISPLAY_NUM
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

for tool in pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "screenshot: needs $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
# The program's sound goes to a private server's null sink, whose monitor
# the oscilloscope records; the user's own settings are left alone.
PULSE_DIR="$(mktemp -d "${TMPDIR:-/tmp}/tonvela-shot.XXXXXX")"
chmod 700 "$PULSE_DIR"
export XDG_RUNTIME_DIR="$PULSE_DIR" XDG_CONFIG_HOME="$PULSE_DIR/config"
pulseaudio --daemonize=no -n --exit-idle-time=-1 --log-target="file:$PULSE_DIR/pulse.log" \
  --load=module-native-protocol-unix --load="module-null-sink sink_name=shot_sink" >/dev/null 2>&1 &
PULSE_PID=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink shot_sink

"$BUILD/tonvela" >/dev/null 2>&1 &
APP=$!
WIN=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tonvela$' | head -1)
sleep 1
if [ "$BEATS" -eq 1 ]; then
  # The instrument selector's last entry, then the oscilloscope's box.
  xdotool mousemove --window "$WIN" 250 51 click 1
  sleep 0.5
  xdotool key End Return
  sleep 0.3
  xdotool mousemove --window "$WIN" 16 137 click 1
  sleep 1.5
fi
xdotool keydown a keydown d keydown g
# Long enough for three seconds of the chord to be measured.
if [ "$BEATS" -eq 1 ]; then sleep 5; else sleep 0.5; fi
xdotool mousemove --window "$WIN" 1270 700
"$IMPORT" -window "$WIN" "$OUT"
xdotool keyup a keyup d keyup g
echo "wrote $OUT"
