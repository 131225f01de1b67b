#!/usr/bin/env bash
# Builds and checks the Debian package (scripts/package.sh), installs it, runs the installed
# programs from /usr/bin on a demo database, and removes the package again, also on failure.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
fail() { echo "package-check: $*" >&2; exit 1; }

scripts/package.sh
DEB=$(ls build/lirvena_*_amd64.deb 2>/dev/null | head -n1)
[ -n "$DEB" ] || fail "no package in build/"

WORK=$(mktemp -d)
APP_PID=""
cleanup() {
  local rc=$?
  if [ -n "$APP_PID" ]; then
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
  fi
  if dpkg-query -W -f='${Status}' lirvena 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -q lirvena >/dev/null \
      || $SUDO dpkg -r lirvena >/dev/null || echo "package-check: could not remove lirvena" >&2
  fi
  rm -rf "$WORK"
  exit "$rc"
}
trap cleanup EXIT

echo "Installing $DEB"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "./$DEB" >/dev/null \
  || fail "apt-get install ./$DEB failed"
for f in /usr/bin/lirvena /usr/bin/lirvena-cli /usr/libexec/lirvena/kondens; do
  [ -x "$f" ] || fail "$f is not installed"
done

DATA="$WORK/data"
/usr/bin/lirvena-cli --data-dir "$DATA" init --demo || fail "lirvena-cli init --demo failed"
/usr/bin/lirvena-cli --data-dir "$DATA" grand || fail "lirvena-cli grand failed"
/usr/bin/lirvena-cli --data-dir "$DATA" report ROborot --pdf "$WORK/oborot.pdf" \
  || fail "lirvena-cli report ROborot failed"
[ -s "$WORK/oborot.pdf" ] || fail "report ROborot wrote no PDF"
/usr/bin/lirvena --version | grep -q '^lirvena ' || fail "lirvena --version printed nothing"

# The program must come up and keep running: on that database, and started as from the
# menu, where its first start makes an empty database in the user's data folder.
run_app() { # log, then the environment and arguments
  local log=$1
  shift
  env QT_QPA_PLATFORM=offscreen LIRVENA_LOCK_FILE="$WORK/lirvena.lock" "$@" > "$log" 2>&1 &
  APP_PID=$!
  sleep 5
  kill -0 "$APP_PID" 2>/dev/null || { cat "$log" >&2; fail "lirvena ended at start: $*"; }
  kill "$APP_PID"
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
}
run_app "$WORK/app.log" /usr/bin/lirvena --data-dir "$DATA"
mkdir -p "$WORK/home"
run_app "$WORK/first.log" HOME="$WORK/home" XDG_DATA_HOME= LIRVENA_DATA_DIR= /usr/bin/lirvena
[ -f "$WORK/home/.local/share/lirvena/Lirvena.mde" ] \
  || fail "the first start made no database in ~/.local/share/lirvena"
echo "package-check: installed package works"
