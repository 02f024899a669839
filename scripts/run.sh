#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tonvela.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
TONVELA_BUILD_TARGET=tonvela "$ROOT/scripts/build.sh"
BUILD="${TONVELA_BUILD_DIR:-$ROOT/build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No hay pantalla disponible (DISPLAY no está definido)." >&2
  echo "No display is available. To run Tonvela on a virtual display:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x1024x24' $BUILD/tonvela" >&2
  exit 1
fi
exec "$BUILD/tonvela" "$@"
