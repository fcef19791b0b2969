#!/usr/bin/env bash
# Installs the Debian packages Varo needs to build, run and test, when any is missing.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-charts-dev libgl-dev
  libxcb1-dev
  libqt6opengl6-dev
  libeigen3-dev libxlsxwriter-dev
  fonts-wqy-microhei fonts-wqy-zenhei qt6-translations-l10n
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth
)
if [ "${1:-}" = "--test" ]; then
  PKGS+=(libreoffice-calc-nogui poppler-utils openbox metacity xfwm4 twm kwin-x11 kwin-style-breeze dbus-daemon xdotool)
fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
