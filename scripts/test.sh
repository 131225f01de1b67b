#!/usr/bin/env bash
# Set-up and test: installs what is missing, builds, runs every test headless, then builds,
# checks, installs, tries and removes the Debian package (scripts/package-check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)
unset QT_QPA_PLATFORM
scripts/package-check.sh
