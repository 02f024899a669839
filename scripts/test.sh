#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: as is,
# and under the Spanish locale (decimal commas must not leak into the program's
# texts); then the GUI tests a third time on an X server.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
BUILD="${TONVELA_BUILD_DIR:-$ROOT/build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# A private PulseAudio daemon for the suite, whose default sink is a null sink:
# the loopback tests capture its monitor, and FluidSynth's alsa driver reaches
# it through the ALSA pulse plugin. Stopped by its process id on any exit.
PULSE_DIR="$(mktemp -d "${TMPDIR:-/tmp}/tonvela-pulse.XXXXXX")"
chmod 700 "$PULSE_DIR"
PULSE_PID=""
stop_sound_server() {
  if [ -n "$PULSE_PID" ]; then
    kill "$PULSE_PID" 2>/dev/null || true
    wait "$PULSE_PID" 2>/dev/null || true
  fi
  rm -rf "$PULSE_DIR"
}
JACK_PID=""
JACK_LOG="$(mktemp "${TMPDIR:-/tmp}/tonvela-jack.XXXXXX")"
stop_midi_server() {
  if [ -n "$JACK_PID" ]; then
    kill "$JACK_PID" 2>/dev/null || true
    wait "$JACK_PID" 2>/dev/null || true
  fi
  rm -f "$JACK_LOG"
}
trap 'stop_midi_server; stop_sound_server' EXIT
export XDG_RUNTIME_DIR="$PULSE_DIR"
pulseaudio --daemonize=no -n --exit-idle-time=-1 --log-target="file:$PULSE_DIR/pulse.log" \
  --load=module-native-protocol-unix --load="module-null-sink sink_name=test_sink" >/dev/null 2>&1 &
PULSE_PID=$!
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  echo "test: the private PulseAudio daemon did not start" >&2
  cat "$PULSE_DIR/pulse.log" >&2 || true
  exit 1
fi
pactl set-default-sink test_sink
# The loopback tests fail rather than skip when they find no server.
export TONVELA_REQUIRE_PULSE=1

# A private JACK server for the MIDI input tests: the dummy driver needs no
# sound card, and a name of its own keeps it apart from any other JACK server
# on the machine (clients find it through JACK_DEFAULT_SERVER). No realtime
# priority: the tests need none. Stopped by its process id on any exit.
export JACK_DEFAULT_SERVER="tonvela-test-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 256 >"$JACK_LOG" 2>&1 &
JACK_PID=$!
if ! jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 10 >/dev/null 2>&1; then
  echo "test: the private JACK server did not start" >&2
  cat "$JACK_LOG" >&2 || true
  exit 1
fi
# The MIDI input tests fail rather than skip when they find no JACK server.
export TONVELA_REQUIRE_JACK=1

echo "== tests (default locale) =="
ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 300
echo "== tests (LANG=es_ES.UTF-8) =="
LANG=es_ES.UTF-8 LC_ALL=es_ES.UTF-8 ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 300
# Qt's X11 platform delivers keys unlike offscreen: QTest's events count as
# spontaneous, a held key may repeat as a plain release and press, and real key
# events carry scan codes and a layout. The widget tests run once more on a
# private X server (xvfb-run starts and stops it) with key auto-repeat on; only
# there may the X11 tests switch the server's keyboard layout.
echo "== GUI tests (X11: Xvfb, QT_QPA_PLATFORM=xcb, key auto-repeat on) =="
(cd "$ROOT/tests/gui" && QT_QPA_PLATFORM=xcb TONVELA_TEST_X_LAYOUTS=1 \
  xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
  sh -c 'xset r on && exec timeout 600 "$0" --gtest_brief=1' "$BUILD/tests/gui/gui_tests")
if [ -f "$BUILD/tests/e2e/figures.txt" ]; then
  echo "== end-to-end figures =="
  cat "$BUILD/tests/e2e/figures.txt"
fi
