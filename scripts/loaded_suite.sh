#!/usr/bin/env bash
# The whole suite on a busy machine, as on a shared CI host or a lab PC that compiles: one busy
# loop per core (or BUSY loops) runs beside `ctest -jJOBS`, ROUNDS times in a row. Every round
# must pass; the load average seen is printed with each round.
#
#   scripts/loaded_suite.sh [BUILD_DIR]      (default build; build it with ./test.sh first)
#   ROUNDS=2 BUSY=$(nproc) JOBS=$(nproc) CTEST_ARGS="-R Pty" scripts/loaded_suite.sh
set -euo pipefail
SRC="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$SRC/build}" && pwd)"
ROUNDS="${ROUNDS:-2}"
BUSY="${BUSY:-$(nproc)}"
JOBS="${JOBS:-$(nproc)}"
for v in ROUNDS BUSY JOBS; do
  [[ "${!v}" =~ ^[0-9]+$ ]] || { echo "loaded_suite: $v must be a whole number, not '${!v}'" >&2; exit 2; }
done
[ -f "$BUILD/CTestTestfile.cmake" ] || { echo "loaded_suite: no build in $BUILD (run ./test.sh)" >&2; exit 2; }

LOOPS=()
stop_loops() {
  [ ${#LOOPS[@]} -eq 0 ] || kill "${LOOPS[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop_loops EXIT
for _ in $(seq "$BUSY"); do
  (while :; do :; done) &
  LOOPS+=("$!")
done

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for round in $(seq "$ROUNDS"); do
  echo "loaded_suite: round $round of $ROUNDS, $BUSY busy loops, ctest -j$JOBS, load $(cut -d' ' -f1-3 /proc/loadavg)"
  # shellcheck disable=SC2086
  if ! ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" --timeout 600 ${CTEST_ARGS:-}; then
    echo "loaded_suite: round $round failed" >&2
    failed=1
  fi
done
echo "loaded_suite: load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$failed"
