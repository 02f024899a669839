#!/usr/bin/env bash
# Builds the MIDI file reader's libFuzzer target with clang and runs one fuzz
# job for a bounded time.
#   scripts/fuzz.sh [seconds]        (default 300)
# Inputs that crash, hang or break an invariant are written to fuzz/ as
# crash-*, timeout-* or oom-*; the corpus grown by the run stays in
# fuzz/corpus-run/ (both ignored by git) and is reused by the next run. The
# seeds in fuzz/corpus/smf_reader/ are never changed.
# Needs clang and libclang-rt-14-dev. Not part of the test command.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
build="${TONVELA_FUZZ_BUILD_DIR:-$root/build-fuzz}"

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target smf_reader_fuzzer -j2

mkdir -p "$root/fuzz/corpus-run"
exec "$build/smf_reader_fuzzer" \
  -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
  -dict="$root/fuzz/smf.dict" -artifact_prefix="$root/fuzz/" \
  "$root/fuzz/corpus-run" "$root/fuzz/corpus/smf_reader"
