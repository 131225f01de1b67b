#!/usr/bin/env bash
# Set-up and run: installs what is missing, builds, makes a demo database in the
# data directory when none exists, and starts the program on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
DATA_DIR="${LIRVENA_DATA_DIR:-$HOME/.local/share/lirvena}"
mkdir -p "$DATA_DIR"
if [ ! -f "$DATA_DIR/Lirvena.mde" ]; then
  build/lirvena-cli --data-dir "$DATA_DIR" init --demo
fi
exec build/lirvena --data-dir "$DATA_DIR" "$@"
