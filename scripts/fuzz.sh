#!/usr/bin/env bash
# Builds one of the parsers' libFuzzer targets with clang and runs one fuzz job
# for a bounded time.
#   scripts/fuzz.sh [smf_reader|changelog|scala|tun|syx] [seconds]   (default: smf_reader, 300)
#   scripts/fuzz.sh [seconds]                          (the MIDI file reader)
# Inputs that crash, hang or break an invariant are written to fuzz/ as
# crash-*, timeout-* or oom-*; the corpus grown by the run stays in
# fuzz/corpus-run/<target>/ (ignored by git) and is reused by the next run. The
# seeds in fuzz/corpus/<target>/ are never changed.
# Needs clang and libclang-rt-14-dev. Not part of the test command.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
target=smf_reader
if [ $# -gt 0 ] && ! [[ "$1" =~ ^[0-9]+$ ]]; then
  target="$1"
  shift
fi
seconds="${1:-300}"
case "$target" in
  smf_reader) dict="$root/fuzz/smf.dict" ;;
  changelog) dict="$root/fuzz/changelog.dict" ;;
  scala) dict="$root/fuzz/scala.dict" ;;
  tun) dict="$root/fuzz/tun.dict" ;;
  syx) dict="$root/fuzz/syx.dict" ;;
  *) echo "usage: scripts/fuzz.sh [smf_reader|changelog|scala|tun|syx] [seconds]" >&2; exit 2 ;;
esac
build="${TONVELA_FUZZ_BUILD_DIR:-$root/build-fuzz}"

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${target}_fuzzer" -j2

mkdir -p "$root/fuzz/corpus-run/$target"
exec "$build/${target}_fuzzer" \
  -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
  -dict="$dict" -artifact_prefix="$root/fuzz/" \
  "$root/fuzz/corpus-run/$target" "$root/fuzz/corpus/$target"
