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

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

exec 3<> "$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$WORK/display")"

python3 "$SRC/bench/line_rate_writer.py" > "$WORK/writer.out" 2>&1 &
WRITER_PID=$!
PIDS+=("$WRITER_PID")
for _ in $(seq 50); do [ -s "$WORK/writer.out" ] && break; sleep 0.1; done
PTY="$(head -1 "$WORK/writer.out")"

mkdir "$WORK/run"
(cd "$WORK/run" && exec "$VARO" --port "$PTY" > "$WORK/varo.out" 2>&1) &
VARO_PID=$!
PIDS+=("$VARO_PID")
xdotool search --sync --onlyvisible --pid "$VARO_PID" >/dev/null 2>&1 || true
sleep 3

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
HZ="$(getconf CLK_TCK)"
xdotool mousemove 752 75 click 1  # "运行"
sleep 2
A="$(ticks "$VARO_PID")"
W="$(ticks "$WRITER_PID")"
sleep "$SECONDS_MEASURED"
B="$(ticks "$VARO_PID")"
W2="$(ticks "$WRITER_PID")"
import -window root "$WORK/shot.png"
RED="$(convert "$WORK/shot.png" -crop 500x500+41+21 +repage -fill black +opaque '#FF0000' \
  -fill white -opaque '#FF0000' -format '%[fx:int(mean*w*h)]' info:)"
kill "$WRITER_PID"
wait "$WRITER_PID" 2>/dev/null || true
if [ "$RED" -lt 100 ]; then
  echo "cpu_line_rate: no live curve after pressing Run (screenshot kept in /tmp/cpu_line_rate.png)" >&2
  cp "$WORK/shot.png" /tmp/cpu_line_rate.png
  exit 1
fi
awk -v d="$((B - A))" -v w="$((W2 - W))" -v hz="$HZ" -v s="$SECONDS_MEASURED" 'BEGIN {
  cpu = d / hz
  printf "varo at the line rate:  %.2f %% of one core (%.3f s CPU for %d s of readings, %.2f us a byte)\n",
         100 * cpu / s, cpu, s, 1e6 * cpu / (11520 * s)
  printf "writer:                 %.2f %% of one core\n", 100 * w / hz / s
}'
tail -1 "$WORK/writer.out"
