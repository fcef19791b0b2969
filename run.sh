#!/usr/bin/env bash
# Installs what is missing, builds Varo and starts it in the current directory.
# With no instrument attached, Varo runs against the simulated instrument.
set -euo pipefail
SRC="$(cd "$(dirname "$0")" && pwd)"
"$SRC/scripts/deps.sh"
BUILD="$SRC/build-run"
JOBS="${VARO_JOBS:-$(nproc)}"  # parallel build jobs; a shared machine may want fewer
[[ "$JOBS" =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: VARO_JOBS must be a whole number of 1 or more, not '$JOBS'" >&2; exit 2; }
cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARO_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target varo varo-sim quorvin sabrel
ARGS=("$@")
if [ ${#ARGS[@]} -eq 0 ]; then
  if ! ls /dev/ttyUSB* /dev/ttyACM* >/dev/null 2>&1 && [ -z "${VARO_SERIAL_PORTS:-}" ]; then
    ARGS=(--simulate)
  fi
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display: Varo runs on a virtual X server (xvfb-run) and shows no window; stop it with Ctrl+C." >&2
  exec xvfb-run -a "$BUILD/app/varo" "${ARGS[@]}"
fi
exec "$BUILD/app/varo" "${ARGS[@]}"
