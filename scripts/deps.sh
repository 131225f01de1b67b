#!/usr/bin/env bash
# Installs the Debian packages the build, the program, the tests and the benchmarks need
# (sqlite3, zip and unzip are the reference tools of lirvena-bench --maintenance; unzip also
# lets the tests read back the spreadsheets the program writes; postgresql gives the tests a
# throw-away server, scripts/pg-test-server.sh).
# Runs apt-get only when something is missing, so a ready machine starts at once. Further
# package names given as arguments are installed the same way (scripts/package.sh).
set -euo pipefail
PKGS=(cmake g++ make pkg-config qt6-base-dev libsqlite3-dev sqlite3
      qt6-charts-dev libqt6opengl6-dev qt6-multimedia-dev libzip-dev libgl-dev libxkbcommon-dev
      fonts-liberation2 fonts-dejavu-core poppler-utils qt6-translations-l10n
      libxlsxwriter-dev zip unzip libpq-dev postgresql "$@")
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
