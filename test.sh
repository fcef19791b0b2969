#!/usr/bin/env bash
# Installs what is missing, builds everything with sanitizers and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh --test
BUILD=${VARO_BUILD_DIR:-build}
WERROR=OFF
[ "${CI:-}" = "true" ] && WERROR=ON
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARO_SANITIZE=ON -DVARO_WERROR="$WERROR" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" --timeout 600
