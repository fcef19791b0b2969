# Shared by the CPU scripts (sourced, not run): a virtual X server of their own, Varo on a
# given port in a fresh folder, CPU ticks from /proc, and the check that a live curve showed.
# Expects NAME (the script's name for messages) and VARO.

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A free display number of our own.
start_display() {
  exec 3<> "$WORK/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  PIDS+=($!)
  for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$WORK/display")"
}

# The first line a started program prints (its pty path), once it is there.
first_line() {
  for _ in $(seq 50); do [ -s "$1" ] && break; sleep 0.1; done
  head -1 "$1"
}

# Starts Varo on port $1 and waits for its window, the search and the first paints.
start_varo() {
  mkdir "$WORK/run"
  (cd "$WORK/run" && exec "$VARO" --port "$1" > "$WORK/varo.out" 2>&1) &
  VARO_PID=$!
  PIDS+=("$VARO_PID")
  xdotool search --sync --onlyvisible --pid "$VARO_PID" >/dev/null 2>&1 || true
  sleep 3
}

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
HZ="$(getconf CLK_TCK)"

# Fails the script unless the curve pane shows red (the live curve) now.
check_live_curve() {
  import -window root "$WORK/shot.png"
  local red
  red="$(convert "$WORK/shot.png" -crop 500x500+41+21 +repage -fill black +opaque '#FF0000' \
    -fill white -opaque '#FF0000' -format '%[fx:int(mean*w*h)]' info:)"
  if [ "$red" -lt 100 ]; then
    echo "$NAME: no live curve after pressing Run (screenshot kept in /tmp/$NAME.png)" >&2
    cp "$WORK/shot.png" "/tmp/$NAME.png"
    exit 1
  fi
}
