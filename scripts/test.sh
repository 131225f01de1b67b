#!/usr/bin/env bash
# Set-up and test: installs what is missing, builds, runs every test headless, then builds,
# checks, installs, tries and removes the Debian package (scripts/package-check.sh).
# The tests of the books on a server get a throw-away PostgreSQL server of their own
# (scripts/pg-test-server.sh), started before them and stopped at the end, whatever happens.
#
#   scripts/test.sh                 the Release build in build/, every test, the package
#   scripts/test.sh --sanitize [R]  a build with AddressSanitizer and UndefinedBehaviorSanitizer
#                                   in build-asan/ (-fsanitize=address,undefined
#                                   -fno-omit-frame-pointer), every test or those matching the
#                                   ctest pattern R; a leak, a bad access or undefined behaviour
#                                   fails the test that caused it
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
pg_dir="$(mktemp -d "${TMPDIR:-/tmp}/lirvena-pg.XXXXXX")"
trap 'scripts/pg-test-server.sh stop "$pg_dir"' EXIT
LIRVENA_TEST_PG="$(scripts/pg-test-server.sh start "$pg_dir")"
export LIRVENA_TEST_PG
if [[ "${1:-}" == "--sanitize" ]]; then
    pattern="${2:-}"
    flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
    cmake --build build-asan -j"$(nproc)"
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
    cd build-asan
    ctest --output-on-failure -j"$(nproc)" --timeout 1800 ${pattern:+-R "$pattern"}
    exit
fi
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)
unset QT_QPA_PLATFORM
scripts/package-check.sh
