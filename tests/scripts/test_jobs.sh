#!/usr/bin/env bash
# run.sh and test.sh build and test with VARO_JOBS jobs, or one per core when it is unset.
# Copies of the scripts run in a scratch tree with cmake, ctest and nproc stood in by stubs
# that only log their arguments.
set -euo pipefail
SRC="$(cd "$(dirname "$0")/../.." && pwd)"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$TMP/tree/scripts" "$TMP/bin"
cp "$SRC/run.sh" "$SRC/test.sh" "$TMP/tree/"
cp "$SRC/scripts/deps.sh" "$TMP/tree/scripts/"
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$TMP/log" > "$TMP/bin/$tool"
done
printf '#!/bin/sh\necho 7\n' > "$TMP/bin/nproc"
chmod +x "$TMP/bin/"*
export PATH="$TMP/bin:$PATH" VARO_SKIP_FUZZ=1 VARO_BUILD_DIR="$TMP/build"
unset CI

fail=0
expect() {  # expect SCRIPT JOBS-SETTING WANTED: every build and ctest line carries -jWANTED
  local script=$1 setting=$2 want=$3 lines
  : > "$TMP/log"
  if [ -n "$setting" ]; then
    VARO_JOBS=$setting "$TMP/tree/$script" --help >/dev/null 2>&1 || true
  else
    env -u VARO_JOBS "$TMP/tree/$script" --help >/dev/null 2>&1 || true
  fi
  lines=$(grep -E '^(cmake --build|ctest)' "$TMP/log" || true)
  if [ -z "$lines" ] || echo "$lines" | grep -vq -- "-j$want\b"; then
    echo "FAIL: $script with VARO_JOBS='$setting' should use -j$want:"; echo "${lines:-(no build or ctest)}"
    fail=1
  fi
}
expect run.sh 2 2
expect run.sh "" 7
expect test.sh 3 3
expect test.sh "" 7
# test.sh runs ctest too.
VARO_JOBS=3 "$TMP/tree/test.sh" >/dev/null 2>&1 || true
grep -q '^ctest .*-j3\b' "$TMP/log" || { echo "FAIL: test.sh runs no ctest with -j3"; fail=1; }
# A setting that is no number stops before anything is built.
for script in run.sh test.sh; do
  : > "$TMP/log"
  if VARO_JOBS=lots "$TMP/tree/$script" >/dev/null 2>&1; then echo "FAIL: $script took VARO_JOBS=lots"; fail=1; fi
  if grep -q -- '--build' "$TMP/log"; then echo "FAIL: $script built with VARO_JOBS=lots"; fail=1; fi
done
exit $fail
