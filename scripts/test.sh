#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: as is,
# and under the Spanish locale (decimal commas must not leak into the program's texts).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
BUILD="${TONVELA_BUILD_DIR:-$ROOT/build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

echo "== tests (default locale) =="
ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 300
echo "== tests (LANG=es_ES.UTF-8) =="
LANG=es_ES.UTF-8 LC_ALL=es_ES.UTF-8 ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 300
