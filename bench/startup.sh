#!/usr/bin/env bash
# Time from process start to the "Tonvela" window being mapped, and resident
# memory after start (default SoundFont), over N runs under a private Xvfb.
# scripts/bench.sh measures the same side by side with fluidsynth.
# Usage: bench/startup.sh [build dir] [runs]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${2:-5}"
EXE="$BUILD/tonvela"
command -v xdotool >/dev/null && command -v Xvfb >/dev/null || { echo "needs xdotool and Xvfb" >&2; exit 1; }

DISPLAY_NUM=:97
Xvfb "$DISPLAY_NUM" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null || true' EXIT
export DISPLAY=$DISPLAY_NUM
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# xdotool's --sync looks for the window every half second, which rounds the
# time up by as much; the harness, where built, is told of the mapping by X.
if [ -x "$BUILD/bench/startup_compare" ]; then
  "$BUILD/bench/startup_compare" --program "$EXE" --runs "$RUNS"
  exit
fi

times=(); rss=()
for run in $(seq "$RUNS"); do
  start=$(date +%s%N)
  "$EXE" >/dev/null 2>&1 &
  pid=$!
  timeout 30 xdotool search --sync --onlyvisible --name '^Tonvela$' >/dev/null
  shown=$(date +%s%N)
  sleep 1
  kb=$(awk '/VmRSS/{print $2}' "/proc/$pid/status")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  times+=( $(( (shown - start) / 1000000 )) ); rss+=( $(( kb / 1024 )) )
  echo "run $run: window shown after ${times[-1]} ms, RSS ${rss[-1]} MiB"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
echo "median: window shown after $(median "${times[@]}") ms, RSS $(median "${rss[@]}") MiB"
