#!/usr/bin/env bash
# CPU time of Varo alone while it scans, beside its idle figure. varo-sim serves the
# instrument from a process of its own; Varo runs on a virtual X server, the Run button is
# pressed with xdotool and the CPU time of each process is read from /proc/<pid>/stat.
#
#   bench/cpu_scanning.sh [BUILD_DIR] [SECONDS]     (default build-perf, 30 s)
#
# Needs Xvfb, xdotool and imagemagick (import). The screen is fixed at 1280x1024 so that the
# Run button sits where the script clicks; a screenshot after the run is checked for the red
# live curve, so a missed click is reported rather than measured.
set -euo pipefail
SRC="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$SRC/build-perf}" && pwd)"
SECONDS_MEASURED="${2:-30}"
VARO="$BUILD/app/varo"
SIM="$BUILD/sim/varo-sim"
for t in Xvfb xdotool import; do
  command -v "$t" >/dev/null || { echo "cpu_scanning: $t is missing" >&2; exit 1; }
done
[ -x "$VARO" ] && [ -x "$SIM" ] || { echo "cpu_scanning: build varo and varo-sim in $BUILD" >&2; exit 1; }

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A free display number of our own.
exec 3<> "$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$WORK/display")"

"$SIM" > "$WORK/sim.out" 2>&1 &
SIM_PID=$!
PIDS+=("$SIM_PID")
for _ in $(seq 50); do [ -s "$WORK/sim.out" ] && break; sleep 0.1; done
PTY="$(head -1 "$WORK/sim.out")"

mkdir "$WORK/run"
(cd "$WORK/run" && exec "$VARO" --port "$PTY" > "$WORK/varo.out" 2>&1) &
VARO_PID=$!
PIDS+=("$VARO_PID")
xdotool search --sync --onlyvisible --pid "$VARO_PID" >/dev/null 2>&1 || true
sleep 3  # the instrument search and the first paints

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
HZ="$(getconf CLK_TCK)"
measure() {  # prints the percent of one core that pid used over the next $2 seconds
  local a b
  a="$(ticks "$1")"
  sleep "$2"
  b="$(ticks "$1")"
  awk -v d="$((b - a))" -v hz="$HZ" -v s="$2" 'BEGIN { printf "%.2f", 100 * d / hz / s }'
}

IDLE="$(measure "$VARO_PID" 10)"
SIM_IDLE="$(measure "$SIM_PID" 10)"
xdotool mousemove 752 75 click 1  # "运行"
sleep 2                           # acknowledgement and the first points
SIM_BEFORE="$(ticks "$SIM_PID")"
SCAN="$(measure "$VARO_PID" "$SECONDS_MEASURED")"
SIM_SCAN="$(awk -v d="$(( $(ticks "$SIM_PID") - SIM_BEFORE ))" -v hz="$HZ" -v s="$SECONDS_MEASURED" \
  'BEGIN { printf "%.2f", 100 * d / hz / s }')"
import -window root "$WORK/shot.png"
RED="$(convert "$WORK/shot.png" -crop 500x500+41+21 +repage -fill black +opaque '#FF0000' \
  -fill white -opaque '#FF0000' -format '%[fx:int(mean*w*h)]' info:)"
if [ "$RED" -lt 100 ]; then
  echo "cpu_scanning: no live curve after pressing Run (screenshot kept in /tmp/cpu_scanning.png)" >&2
  cp "$WORK/shot.png" /tmp/cpu_scanning.png
  exit 1
fi
echo "varo idle:      $IDLE % of one core"
echo "varo scanning:  $SCAN % of one core over $SECONDS_MEASURED s"
echo "varo-sim:       idle $SIM_IDLE %, scanning $SIM_SCAN %"
