#!/usr/bin/env bash
# Installs what is missing, builds everything with sanitizers and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh --test
BUILD=${VARO_BUILD_DIR:-build}
JOBS="${VARO_JOBS:-$(nproc)}"  # parallel build and test jobs; a shared machine may want fewer
[[ "$JOBS" =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: VARO_JOBS must be a whole number of 1 or more, not '$JOBS'" >&2; exit 2; }
WERROR=OFF
[ "${CI:-}" = "true" ] && WERROR=ON
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARO_SANITIZE=ON -DVARO_WERROR="$WERROR" >/dev/null
cmake --build "$BUILD" -j"$JOBS"
# The file readers under libFuzzer for a short while, when clang is here; the seed corpora
# are replayed by ctest in every build as well.
if command -v clang++ >/dev/null 2>&1 && [ "${VARO_SKIP_FUZZ:-}" != "1" ]; then
  FUZZ_BUILD="$BUILD-fuzz"
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARO_FUZZ=ON -DVARO_SANITIZE=ON -DVARO_BENCH=OFF >/dev/null
  targets=(modepos stand defaults workfile datafile)
  cmake --build "$FUZZ_BUILD" -j"$JOBS" --target "${targets[@]/#/fuzz_}"
  for t in "${targets[@]}"; do
    corpus=$(mktemp -d)
    "$FUZZ_BUILD/tests/fuzz/fuzz_$t" -max_total_time="${VARO_FUZZ_SECONDS:-10}" -print_final_stats=1 \
      "$corpus" "tests/fuzz/seeds/$t" 2>"$corpus.log" || { tail -40 "$corpus.log"; exit 1; }
    echo "fuzz_$t: no finding in $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$corpus.log" | grep -o '[0-9]*$' || echo ?) inputs"
    rm -rf "$corpus" "$corpus.log"
  done
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" --timeout 600
