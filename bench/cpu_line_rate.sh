#!/usr/bin/env bash
# CPU time of Varo while readings arrive at the full line rate: a writer on a
# pseudo-terminal (bench/line_rate_writer.py) sends whole scans back to back, one reading per
# write, at 11,520 bytes/s. Varo runs on a virtual X server and is started with xdotool, as
# in bench/cpu_scanning.sh; the CPU time comes from /proc/<pid>/stat.
#
#   bench/cpu_line_rate.sh [BUILD_DIR] [SECONDS]     (default build-perf, 20 s)
#
# Needs Xvfb, xdotool, imagemagick (import) and python3.
set -euo pipefail
SRC="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$SRC/build-perf}" && pwd)"
SECONDS_MEASURED="${2:-20}"
VARO="$BUILD/app/varo"
for t in Xvfb xdotool import python3; do
  command -v "$t" >/dev/null || { echo "cpu_line_rate: $t is missing" >&2; exit 1; }
done
[ -x "$VARO" ] || { echo "cpu_line_rate: build varo in $BUILD" >&2; exit 1; }

NAME=cpu_line_rate
. "$SRC/bench/xvfb_varo.sh"
start_display

python3 "$SRC/bench/line_rate_writer.py" > "$WORK/writer.out" 2>&1 &
WRITER_PID=$!
PIDS+=("$WRITER_PID")
start_varo "$(first_line "$WORK/writer.out")"

xdotool mousemove 752 75 click 1  # "运行"
sleep 2
A="$(ticks "$VARO_PID")"
W="$(ticks "$WRITER_PID")"
sleep "$SECONDS_MEASURED"
B="$(ticks "$VARO_PID")"
W2="$(ticks "$WRITER_PID")"
check_live_curve
kill "$WRITER_PID"
wait "$WRITER_PID" 2>/dev/null || true
awk -v d="$((B - A))" -v w="$((W2 - W))" -v hz="$HZ" -v s="$SECONDS_MEASURED" 'BEGIN {
  cpu = d / hz
  printf "varo at the line rate:  %.2f %% of one core (%.3f s CPU for %d s of readings, %.2f us a byte)\n",
         100 * cpu / s, cpu, s, 1e6 * cpu / (11520 * s)
  printf "writer:                 %.2f %% of one core\n", 100 * w / hz / s
}'
tail -1 "$WORK/writer.out"
