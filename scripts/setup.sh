#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, then the front end's packages.
# Checks first, so a machine that has everything is done in a moment.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev webkit2gtk-driver
  libbrotli-dev nlohmann-json3-dev googletest libgtest-dev
  portaudio19-dev librtmidi-dev libfluidsynth-dev fluidsynth timgm6mb-soundfont
  fluid-soundfont-gm musescore-general-soundfont
  libfftw3-dev libsndfile1-dev jackd2 libjack-jackd2-dev libasound2-plugins
  xvfb xauth chromium aubio-tools poppler-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  # As root apt-get runs as it is; otherwise through sudo, keeping the environment.
  as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -E "$@"; fi; }
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ci only when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
