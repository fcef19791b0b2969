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

NAME=cpu_scanning
. "$SRC/bench/xvfb_varo.sh"
start_display

"$SIM" > "$WORK/sim.out" 2>&1 &
SIM_PID=$!
PIDS+=("$SIM_PID")
start_varo "$(first_line "$WORK/sim.out")"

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
check_live_curve
echo "varo idle:      $IDLE % of one core"
echo "varo scanning:  $SCAN % of one core over $SECONDS_MEASURED s"
echo "varo-sim:       idle $SIM_IDLE %, scanning $SIM_SCAN %"
