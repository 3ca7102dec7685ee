#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Zelto need.
# Each package is installed only when missing, so a second run is quick;
# the package lists are refreshed only when something must be installed.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build pkg-config g++ git
  libsimdjson-dev nlohmann-json3-dev libexpected-dev
  libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libsqlite3-dev libpng-dev zlib1g-dev
  libcurl4-openssl-dev libssl-dev ca-certificates
  libsecret-1-dev libglib2.0-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libxtst-dev libxfixes-dev libxrandr-dev libxext-dev libcairo2-dev
  # front end
  nodejs npm
  # tests: a display, a window manager, the webview driver, a keyring
  xvfb xauth openbox webkit2gtk-driver x11-utils xclip xdotool
  dbus dbus-x11 gnome-keyring libsecret-tools
  fonts-dejavu-core
  # benchmarks (the screen capture is timed beside ImageMagick's import)
  time imagemagick
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# A machine that already has a newer Node.js outside Debian's packages keeps it.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
