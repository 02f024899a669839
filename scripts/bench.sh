#!/usr/bin/env bash
# Runs every benchmark in bench/ and prints one table, with the comparisons
# against peer programs measured in the same run:
#   - start-up to the window shown and memory, against the fluidsynth
#     command-line program loading the same SoundFont and quitting;
#   - key-to-sound latency, against fluidsynth's shell `noteon`, both through
#     the alsa driver into the null sink of a private PulseAudio server;
#   - the MIDI reader against python3-mido and midicsv, the playback timing
#     error, the oscilloscope's frame cost and the pitch accuracy;
#   - the Scala reader's time on a 1,000-note scale;
#   - the beat meter's time per pair of notes on a 3-second window;
#   - MIDI input through JACK: note-on to take_events latency and throughput;
#   - rendering a MIDI file to audio files, against fluidsynth's fast render (-F);
#   - loading a SoundFont (FluidR3_GM, and a generated one of 1 GiB written
#     once to <build>/bench-data/ and reused): the GUI thread's longest stall
#     and memory, through the worker-thread loader against load_soundfont
#     called on the GUI thread;
#   - each instrument of the selector: its keys' offsets before and after the
#     intonation correction, and the measurement's time, cold and cached.
# A peer that is missing is installed with apt-get when run as root, and
# skipped (saying so) otherwise; a benchmark whose program is not built is
# skipped too. Starts its own Xvfb and PulseAudio and stops both by process id.
# Takes about six minutes on two cores; never part of the test command.
#
#   scripts/bench.sh [--runs N] [--no-build]
#
# --runs: repetitions of the start-up and latency comparisons (default 7;
# the latency one plays 2N notes on each side). Builds into
# $TONVELA_BUILD_DIR (default build/). Full outputs go to <build>/bench-logs/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TONVELA_BUILD_DIR:-$ROOT/build}"
RUNS=7
DO_BUILD=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) RUNS="$2"; shift 2 ;;
    --no-build) DO_BUILD=0; shift ;;
    *) echo "usage: scripts/bench.sh [--runs N] [--no-build]" >&2; exit 2 ;;
  esac
done

BENCH_START=$(date +%s)
LOAD_START="$(cut -d' ' -f1-3 /proc/loadavg)"
GM_SF2=/usr/share/sounds/sf2/FluidR3_GM.sf2
SINE_SF2="$ROOT/soundfonts/sine.sf2"

# ---- peers and tools ------------------------------------------------------
NEEDED=(
  xvfb x11-utils pulseaudio pulseaudio-utils libasound2-plugins fluid-soundfont-gm
  libx11-dev libxtst-dev                # the start-up and latency harnesses
  fluidsynth python3-mido midicsv       # the peers
  stress-ng                             # both cores loaded for the audio path's dropout count
)
missing=()
for p in "${NEEDED[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "bench: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "bench: not root, so not installing: ${missing[*]} (what needs them is skipped)"
  fi
fi
HAVE_FLUIDSYNTH=0; command -v fluidsynth >/dev/null 2>&1 && HAVE_FLUIDSYNTH=1
[ "$HAVE_FLUIDSYNTH" -eq 1 ] || echo "bench: fluidsynth is not installed: the start-up and latency comparisons are skipped"
for tool in Xvfb xdpyinfo pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "bench: needs $tool (apt-get install xvfb x11-utils pulseaudio pulseaudio-utils)" >&2; exit 1; }
done

# ---- build ----------------------------------------------------------------
TARGETS=(tonvela pitch_accuracy midi_reader_bench playback_onsets waveform_bench waveform_paint_bench startup_compare key_latency audio_path chart_paint_bench scala_bench beat_meter_bench midi_input_bench midi_input_window_bench render_bench soundfont_load instrument_intonation)
if [ "$DO_BUILD" -eq 1 ]; then
  echo "bench: building in $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONVELA_BUILD_BENCH=ON >/dev/null
  built=()
  for t in "${TARGETS[@]}"; do
    if [ "$t" = tonvela ] || [ -d "$BUILD/bench/CMakeFiles/$t.dir" ]; then built+=("$t"); fi
  done
  cmake --build "$BUILD" --target "${built[@]}" -j2 >"$BUILD/bench-build.log" 2>&1 || {
    tail -30 "$BUILD/bench-build.log" >&2; echo "bench: the build failed (log: $BUILD/bench-build.log)" >&2; exit 1; }
fi
[ -x "$BUILD/tonvela" ] || { echo "bench: $BUILD/tonvela is not built" >&2; exit 1; }
LOGS="$BUILD/bench-logs"
rm -rf "$LOGS"; mkdir -p "$LOGS"

# ---- private display, sound server and installed copies -------------------
WORK="$(mktemp -d "${TMPDIR:-/tmp}/tonvela-bench.XXXXXX")"
chmod 700 "$WORK"
XVFB_PID=""; PULSE_PID=""
cleanup() {
  for pid in "$PULSE_PID" "$XVFB_PID"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$WORK/display" >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "bench: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$WORK/display")"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no -n --exit-idle-time=-1 --log-target="file:$WORK/pulse.log" \
  --load=module-native-protocol-unix --load="module-null-sink sink_name=test_sink" >/dev/null 2>&1 &
PULSE_PID=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "bench: the private PulseAudio daemon did not start" >&2; cat "$WORK/pulse.log" >&2; exit 1; }
pactl set-default-sink test_sink

# An installed copy finds its data in <prefix>/share/tonvela: one with the
# default SoundFont for the start-up, one where the sine plays it for latency.
cmake --install "$BUILD" --prefix "$WORK/gm" >/dev/null
cp -a "$WORK/gm" "$WORK/sine"
rm -f "$WORK/sine/share/tonvela/soundfonts/FluidR3_GM.sf2"
cp "$SINE_SF2" "$WORK/sine/share/tonvela/soundfonts/FluidR3_GM.sf2"

# ---- the benchmarks -------------------------------------------------------
# run NAME LIMIT_SECONDS COMMAND...: output to $LOGS/NAME.log, a line of progress.
run() {
  local name="$1" limit="$2"; shift 2
  if [ ! -x "$1" ]; then
    echo "  $name: skipped, $1 is not built" | tee "$LOGS/$name.log"
    return
  fi
  local start=$SECONDS status=0
  timeout "$limit" "$@" >"$LOGS/$name.log" 2>"$LOGS/$name.err" || status=$?
  echo "  $name: $((SECONDS - start)) s$([ $status -eq 0 ] || echo ", failed with status $status")"
}
echo "bench: running (display $DISPLAY, load average $LOAD_START)"
run pitch_accuracy 120 "$BUILD/bench/pitch_accuracy" "$SINE_SF2"
run midi_reader 240 "$BUILD/bench/midi_reader_bench" --runs 5
run scala 60 "$BUILD/bench/scala_bench" --runs 201
run beat_meter 60 "$BUILD/bench/beat_meter_bench" --runs 101
run midi_input 120 "$BUILD/bench/midi_input_bench" --notes 1000
run midi_input_window 120 "$BUILD/bench/midi_input_window_bench" --notes 1000
run playback_onsets 300 "$BUILD/bench/playback_onsets" --runs 2
run playback_onsets_stress 300 "$BUILD/bench/playback_onsets" --runs 2 --stress
run chart_paint 60 "$BUILD/bench/chart_paint_bench"
run waveform 60 "$BUILD/bench/waveform_bench" --frames 200
run waveform_paint 180 "$BUILD/bench/waveform_paint_bench" --frames 200 --cpu 5
# The 1 GiB SoundFont is written only when <build>/bench-data/big.sf2 is
# missing or of another size; it stays there for the next run.
run soundfont_load 600 "$BUILD/bench/soundfont_load" --data "$BUILD/bench-data" --gm "$GM_SF2" --sine "$SINE_SF2" --runs 5
run instrument_intonation 180 "$BUILD/bench/instrument_intonation" --gm "$GM_SF2" --reference "$SINE_SF2"
if [ "$HAVE_FLUIDSYNTH" -eq 1 ]; then
  run startup 300 "$BUILD/bench/startup_compare" --program "$WORK/gm/bin/tonvela" --sf2 "$GM_SF2" --runs "$RUNS"
  run latency 300 "$BUILD/bench/key_latency" --program "$WORK/sine/bin/tonvela" --sf2 "$SINE_SF2" --runs "$((2 * RUNS))"
  run render 300 "$BUILD/bench/render_bench" --sf2 "$GM_SF2" --runs 5 --tonvela "$BUILD/tonvela"
else
  run startup 300 "$BUILD/bench/startup_compare" --program "$WORK/gm/bin/tonvela" --runs "$RUNS"
  echo "  latency: skipped, fluidsynth is not installed" | tee "$LOGS/latency.log"
  echo "  render: skipped, fluidsynth is not installed" | tee "$LOGS/render.log"
fi

# The audio path through the program's engine: each driver x period size x
# count quiet (latency, idle cost) and with both cores loaded by stress-ng
# (dropouts while a note is held 20 s). The first row is the program's default.
: >"$LOGS/audio_path.log"
if [ -x "$BUILD/bench/audio_path" ] && command -v stress-ng >/dev/null; then
  start=$SECONDS
  for cfg in "alsa 256 2" "alsa 128 4" "alsa 64 16" "alsa 512 2" "pulseaudio 256 2" "pulseaudio 1024 2"; do
    set -- $cfg
    args=(--sf2 "$SINE_SF2" --driver "$1" --period-size "$2" --periods "$3")
    quiet=$(timeout 120 "$BUILD/bench/audio_path" "${args[@]}" --latency-runs 20 --hold-seconds 0 --idle-seconds 20 2>/dev/null || true)
    stress-ng --cpu 2 --timeout 40s >/dev/null 2>&1 &
    stress=$!
    sleep 1
    loaded=$(timeout 120 "$BUILD/bench/audio_path" "${args[@]}" --latency-runs 0 --hold-seconds 20 --idle-seconds 0 2>/dev/null || true)
    kill "$stress" 2>/dev/null || true; wait "$stress" 2>/dev/null || true
    echo "$1 $2x$3|$quiet|$loaded" >>"$LOGS/audio_path.log"
  done
  echo "  audio_path: $((SECONDS - start)) s"
else
  echo "  audio_path: skipped (not built, or stress-ng missing)"
fi

# A desktop's sound server runs at realtime priority (rtkit gives it to
# PulseAudio and PipeWire); this private one does not, and under stress-ng
# its own late wake-ups leave gaps in the sink that shift every later note.
# The same loaded run once more with the server raised as a desktop raises it,
# last, so that nothing above is measured differently.
if chrt -f -a -p 40 "$PULSE_PID" 2>/dev/null; then
  run playback_onsets_stress_rt 300 "$BUILD/bench/playback_onsets" --runs 2 --stress
else
  echo "  playback_onsets_stress_rt: skipped (realtime priority not allowed)"
fi

# ---- the table ------------------------------------------------------------
for name in pitch_accuracy midi_reader scala beat_meter midi_input midi_input_window playback_onsets playback_onsets_stress playback_onsets_stress_rt waveform waveform_paint startup latency render soundfont_load instrument_intonation; do touch "$LOGS/$name.log"; done
# field LOG PREFIX N: the Nth field from the end (0 = last) of the first line starting with PREFIX.
field() { awk -v p="$2" -v n="$3" 'index($0, p) == 1 { print $(NF - n); exit }' "$LOGS/$1.log" 2>/dev/null; }
ratio_of() { awk -v p="$2" 'index($0, p) == 1 { print $NF; exit }' "$LOGS/$1.log" 2>/dev/null; }
verdict() {  # RATIO AIM
  [ -n "$1" ] || { echo "-"; return; }
  awk -v r="$1" -v a="$2" 'BEGIN { print (r <= a ? "met" : "missed") }'
}
ROW='%-58s %-24s %-32s %-7s %-8s %s\n'
row() { printf "$ROW" "$1" "${2:--}" "${3:--}" "${4:--}" "${5:--}" "${6:-}"; }

shown=$(field startup "tonvela: window shown" 2); peak=$(field startup "tonvela: window shown" 0)
rss=$(field startup "tonvela: window shown" 1)
quit=$(field startup "fluidsynth: loaded and quit" 1); fpeak=$(field startup "fluidsynth: loaded and quit" 0)
ready=$(field startup "fluidsynth: shell ready" 0)
r_time=$(ratio_of startup "ratio time tonvela shown / fluidsynth loaded and quit")
r_ready=$(ratio_of startup "ratio time tonvela shown / fluidsynth shell ready")
r_mem=$(ratio_of startup "ratio peak memory")
lat=$(field latency "tonvela (X key press)" 3); flat=$(field latency "fluidsynth (shell noteon)" 3)
lat_range="$(field latency "tonvela (X key press)" 2)-$(field latency "tonvela (X key press)" 1)"
flat_range="$(field latency "fluidsynth (shell noteon)" 2)-$(field latency "fluidsynth (shell noteon)" 1)"
r_lat=$(ratio_of latency "ratio tonvela/fluidsynth")
ours_ms=$(field midi_reader "tonvela (as a process)" 3)
mido_ms=$(field midi_reader "python3-mido (as a process)" 3); mido_x=$(field midi_reader "python3-mido (as a process)" 0)
csv_ms=$(field midi_reader "midicsv (as a process)" 3); csv_x=$(field midi_reader "midicsv (as a process)" 0)
# playback_onsets' run rows "N p50 p99 max drift found": the worst run of each figure.
playback_row() {
  awk '/^[0-9]+ +[0-9.]+ / { if ($2 > a) a = $2; if ($3 > b) b = $3; if ($4 > c) c = $4; d = ($5 < 0 ? -$5 : $5); if (d > e) e = d; f = $6 }
       END { if (f != "") print a " / " b " / " c "|" e " ppm, found " f }' "$LOGS/$1.log" 2>/dev/null
}
frame=$(awk '/^[0-9.]+ s / { if ($(NF-1) > m) { m = $(NF-1); w = $1 " s"; p = $NF } } END { if (m != "") print m " us at " w " (" p " of 33 ms)" }' "$LOGS/waveform_paint.log" 2>/dev/null)
osc_cpu=$(awk '/oscilloscope on:/ { for (i = 1; i <= NF; i++) if ($i ~ /^\(\+|^\(-/) { gsub(/[()]/, "", $i); print $i " points of a core"; exit } }' "$LOGS/waveform_paint.log" 2>/dev/null)
pitch=$(awk 'index($0, "all six systems") == 1 { print $(NF - 3) " / " $(NF - 2); exit }' "$LOGS/pitch_accuracy.log" 2>/dev/null)
# render_bench's "ratio ...: R (aim ...)" lines: the ratio is the first figure after the colon.
render_ratio() { awk -v p="$1" 'index($0, p) == 1 { sub(/.*: /, ""); print $1; exit }' "$LOGS/render.log" 2>/dev/null; }
r_render=$(render_ratio "ratio time one tuning FLAC / fluidsynth -F")
r_six=$(render_ratio "ratio time six tunings / one tuning")
# soundfont_load's "<label>: warm cold" lines, and one of five memory figures.
sf_gm_new=$(field soundfont_load "FluidR3_GM GUI stall via loader" 1); sf_gm_new_cold=$(field soundfont_load "FluidR3_GM GUI stall via loader" 0)
sf_gm_old=$(field soundfont_load "FluidR3_GM GUI stall via load_soundfont" 1); sf_gm_old_cold=$(field soundfont_load "FluidR3_GM GUI stall via load_soundfont" 0)
sf_gm_load=$(field soundfont_load "FluidR3_GM load time via loader" 1); sf_gm_load_cold=$(field soundfont_load "FluidR3_GM load time via loader" 0)
sf_big_new=$(field soundfont_load "big SoundFont GUI stall via loader" 1); sf_big_new_cold=$(field soundfont_load "big SoundFont GUI stall via loader" 0)
sf_big_old=$(field soundfont_load "big SoundFont GUI stall via load_soundfont" 1); sf_big_old_cold=$(field soundfont_load "big SoundFont GUI stall via load_soundfont" 0)
sf_big_load=$(field soundfont_load "big SoundFont load time via loader" 1); sf_big_load_cold=$(field soundfont_load "big SoundFont load time via loader" 0)
sf_big_switch=$(field soundfont_load "big SoundFont GUI stall switching away" 1)
sf_big_mem=$(awk 'index($0, "big SoundFont memory via loader") == 1 { printf "%.0f / %.0f / %.0f / %.0f / %.0f\n", $(NF-4), $(NF-3), $(NF-2), $(NF-1), $NF; exit }' "$LOGS/soundfont_load.log" 2>/dev/null)
# The worse of warm and cold ("-" where cold was not measured).
worse() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "-" || b == "") print a; else print (a + 0 > b + 0 ? a : b) }'; }
into_after=$(field instrument_intonation "all instruments, largest |offset| after correction" 1)
into_after_all=$(field instrument_intonation "all instruments, largest |offset| after correction" 0)
into_before="$(field instrument_intonation "all instruments, largest |offset| before" 1) / $(field instrument_intonation "all instruments, largest |offset| before" 0)"
into_cold=$(field instrument_intonation "measurement per instrument" 2); into_cold_max=$(field instrument_intonation "measurement per instrument" 1)
into_cached=$(field instrument_intonation "measurement per instrument" 0)

echo
echo "Tonvela benchmarks, $(date '+%Y-%m-%d %H:%M'), $(nproc) cores; load average $LOAD_START at start, $(cut -d' ' -f1-3 /proc/loadavg) at end"
printf "$ROW" "benchmark (median)" "tonvela" "peer" "ratio" "aim" "result"
printf '%.0s-' $(seq 150); echo
if [ -n "$quit" ]; then
  row "start-up to window shown, ms" "$shown" "fluidsynth load+quit $quit" "$r_time" "<= 1.20" "$(verdict "$r_time" 1.20)"
  row "  (against fluidsynth's shell ready), ms" "$shown" "fluidsynth ready $ready" "$r_ready" "" "for information"
  row "peak resident memory, MiB" "$peak (RSS $rss)" "fluidsynth $fpeak" "$r_mem" "<= 1.25" "$(verdict "$r_mem" 1.25)"
else
  row "start-up to window shown, ms" "$shown" "fluidsynth: skipped" "" "<= 1.20" "not measured"
  row "peak resident memory, MiB" "$peak (RSS $rss)" "fluidsynth: skipped" "" "<= 1.25" "not measured"
fi
if [ -n "$r_lat" ]; then
  row "key-to-sound latency, ms" "$lat ($lat_range)" "fluidsynth $flat ($flat_range)" "$r_lat" "<= 1.00" "$(verdict "$r_lat" 1.00)"
else
  row "key-to-sound latency, ms" "" "fluidsynth: not measured" "" "<= 1.00" "not measured (see $LOGS/latency.log)"
fi
over() { [ -n "$1" ] && [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
row "MIDI reader, dense file, ms (as a process)" "$ours_ms" "python3-mido ${mido_ms:-skipped}" "$(over "$ours_ms" "$mido_ms")" "" "${mido_x:+python3-mido takes $mido_x as long}"
row "" "" "midicsv ${csv_ms:-skipped}" "$(over "$ours_ms" "$csv_ms")" "" "${csv_x:+midicsv takes $csv_x as long}"
row "Scala reader, 1000-note .scl, us (in memory / from file)" "$(field scala "parse 1000-note" 4) / $(field scala "load 1000-note" 4)"
beat_pair=$(field beat_meter "six pairs of a 3 s chord" 1)
row "beat meter, 3 s window, us (one pair / each of six)" "$(field beat_meter "one pair of a 3 s chord" 1) / $beat_pair" "" "" "<= 500" "$(verdict "$beat_pair" 500)"
row "MIDI input via JACK, note-on to take_events, ms" "$(field midi_input "latency to take_events" 2) / $(field midi_input "latency to take_events" 1) / $(field midi_input "latency to take_events" 0)" "" "" "" "median / p99 / max; $(field midi_input "flood of" 1) events/s in a flood"
for which in playback_onsets playback_onsets_stress playback_onsets_stress_rt; do
  line=$(playback_row "$which")
  label="MIDI file notes as heard, error ms (p50 / p99 / max)"
  [ "$which" = playback_onsets_stress ] && label="  the same under stress-ng --cpu 2"
  [ "$which" = playback_onsets_stress_rt ] && label="  ... with the sound server at realtime priority"
  if [ -n "$line" ]; then
    row "$label" "${line%%|*}" "" "" "p99 <= 1.5, max <= 3" "drift ${line#*|}"
  else
    row "$label" "" "" "" "" "not measured (see $LOGS/$which.*)"
  fi
done
if [ -n "$frame" ]; then
  row "oscilloscope frame, costliest zoom step" "${frame%% at *}" "" "" "" "${frame#* us }"
else
  row "oscilloscope frame, costliest zoom step" "" "" "" "" "not measured (see $LOGS/waveform_paint.*)"
fi
row "oscilloscope on vs off, CPU of the program holding a chord" "${osc_cpu:-}" "" "" "" "$([ -n "$osc_cpu" ] || echo "not measured")"
row "pitch error of the six tunings, cents" "$pitch" "" "" "" "max / mean |error|"
if [ -n "$r_render" ]; then
  row "render to FLAC, one tuning, x realtime (peak MiB)" "$(field render "one tuning, FLAC 24" 1) ($(field render "one tuning, FLAC 24" 0))" \
    "fluidsynth -F $(field render "fluidsynth -F" 1) ($(field render "fluidsynth -F" 0))" "$r_render" "<= 1.00" "$(verdict "$r_render" 1.00)"
  row "render, six tunings in parallel / one tuning, time" "$(field render "six tunings" 3) s" "" "$r_six" "< 4.00" "$(verdict "$r_six" 3.999)"
else
  row "render to FLAC, one tuning, x realtime" "" "" "" "<= 1.00" "not measured (see $LOGS/render.*)"
fi
if [ -n "$sf_gm_new" ]; then
  gm_worst=$(worse "$sf_gm_new" "$sf_gm_new_cold")
  row "FluidR3_GM load, GUI's longest stall, ms (warm/cold)" "$sf_gm_new / $sf_gm_new_cold" "on GUI thread $sf_gm_old / $sf_gm_old_cold" \
    "$(over "$sf_gm_new" "$sf_gm_old")" "<= 50" "$(verdict "$gm_worst" 50)"
  row "  until it plays, ms (warm/cold)" "$sf_gm_load / $sf_gm_load_cold"
else
  row "FluidR3_GM load, GUI's longest stall, ms" "" "" "" "<= 50" "not measured (see $LOGS/soundfont_load.*)"
fi
if [ -n "$sf_big_new" ]; then
  row "1 GiB SoundFont load, GUI's longest stall, ms (warm/cold)" "$sf_big_new / $sf_big_new_cold" "on GUI thread $sf_big_old / $sf_big_old_cold" \
    "$(over "$sf_big_new" "$sf_big_old")" "<= 50" "$(verdict "$(worse "$sf_big_new" "$sf_big_new_cold")" 50)"
  row "  until it plays, ms (warm/cold)" "$sf_big_load / $sf_big_load_cold"
  row "  GUI's stall loading another after it (frees it), ms" "$sf_big_switch" "" "" "<= 50" "$(verdict "$sf_big_switch" 50)"
  row "  memory, MiB (before/peak/loaded/switched away/dropped)" "$sf_big_mem"
else
  row "1 GiB SoundFont load, GUI's longest stall, ms" "" "" "" "<= 50" "not measured (see $LOGS/soundfont_load.*)"
fi
if [ -n "$into_after" ]; then
  row "intonation corrected, largest |offset|, c (stable/all)" "$into_after / $into_after_all" "before $into_before" "" "<= 1.0" \
    "$(verdict "$into_after" 1.0) (stable keys)"
  row "intonation measurement per instrument, ms (cold / cached)" "$into_cold / $into_cached" "" "" "" "slowest cold $into_cold_max ms"
else
  row "intonation corrected, largest |offset|, c (stable/all)" "" "" "" "<= 1.0" "not measured (see $LOGS/instrument_intonation.*)"
fi
echo
echo "Audio path (bench/audio_path; latency = note-on call to the monitor, capture delay included alike; idle = CPU with nothing sounding):"
printf '%-24s %-26s %-20s %-26s\n' "driver periods" "latency median (min-max)" "idle CPU (server)" "dropouts, 20 s held, loaded"
while IFS='|' read -r name quiet loaded; do
  [ -n "$name" ] || continue
  latency=$(sed -n 's/.*latency median \([0-9.na]*\) ms (min \([0-9.na]*\), max \([0-9.na]*\).*/\1 (\2-\3)/p' <<<"$quiet")
  idle=$(sed -n 's/.*idle cpu \([0-9.na]*\) % (server \([0-9.na]*\) %).*/\1 % (\2 %)/p' <<<"$quiet")
  drops=$(sed -n 's/.*dropouts \([0-9]*\) in.*/\1/p' <<<"$loaded")
  printf '%-24s %-26s %-20s %-26s\n' "$name" "${latency:--}" "${idle:--}" "${drops:--}"
done <"$LOGS/audio_path.log"
echo
echo "Full outputs: $LOGS/. bench.sh took $(( $(date +%s) - BENCH_START )) s."
