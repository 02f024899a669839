#!/usr/bin/env bash
# Installs what Tonvela needs on Debian 12 (only what is missing), generates the
# Spanish locale the tests use, and links the default SoundFont into soundfonts/.
# Safe to run again: it does nothing that is already done.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n libx11-dev libxkbcommon-dev
  libfluidsynth-dev libglib2.0-dev fluid-soundfont-gm fluidsynth libsndfile1-dev
  libyaml-cpp-dev libpulse-dev pulseaudio pulseaudio-utils libasound2-plugins
  libgtest-dev libgmock-dev libbenchmark-dev stress-ng
  librtmidi-dev libjack-jackd2-dev jackd2
  locales fonts-dejavu-core
  xvfb xauth x11-utils x11-xserver-utils x11-xkb-utils xdotool imagemagick libxtst-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else
    echo "setup: hace falta instalar paquetes como root, pero no soy root y no hay sudo." >&2
    echo "setup: need root to install packages; run as root or install sudo. Missing: $*" >&2
    exit 1
  fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # jackd2 asks whether to allow realtime priority: answered here (no), so the
  # install never stops for a question.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | as_root debconf-set-selections
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# es_ES.UTF-8: the suite runs once under it, to catch decimal commas.
if ! locale -a 2>/dev/null | grep -qiE '^es_ES\.utf-?8$'; then
  echo "setup: generating es_ES.UTF-8"
  if ! grep -qE '^es_ES.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo "es_ES.UTF-8 UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen >/dev/null
fi

# The default SoundFont is 142 MiB: linked, never committed.
SF_SYSTEM=/usr/share/sounds/sf2/FluidR3_GM.sf2
SF_LINK="$ROOT/soundfonts/FluidR3_GM.sf2"
mkdir -p "$ROOT/soundfonts"
if [ ! -e "$SF_LINK" ]; then
  ln -sf "$SF_SYSTEM" "$SF_LINK"
fi
