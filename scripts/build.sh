#!/usr/bin/env bash
# Configures and builds into build/ (or $TONVELA_BUILD_DIR). Extra arguments go to cmake at configure time.
# TONVELA_BUILD_TARGET limits the build to one target (the program alone, for scripts/run.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TONVELA_BUILD_DIR:-$ROOT/build}"
WERROR=OFF
[ "${CI:-}" = "true" ] && WERROR=ON
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONVELA_WERROR="$WERROR" "$@" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" ${TONVELA_BUILD_TARGET:+--target "$TONVELA_BUILD_TARGET"}
