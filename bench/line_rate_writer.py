#!/usr/bin/env python3
"""The instrument at the full line rate on a pseudo-terminal, for bench/cpu_line_rate.sh.

Prints the pty path first. Answers the search probe and every start and stop with 0xCC;
once started it sends whole scans (501 readings and the end word) back to back, one
reading (4 bytes) per write at 11,520 bytes/s, as a USB bridge hands them on in small
pieces. On SIGTERM it prints the bytes and seconds it streamed.
"""
import math
import os
import pty
import select
import signal
import sys
import termios
import time
import tty

BYTES_PER_S = 11520.0
WORD_S = 4 / BYTES_PER_S


def word(kind, value):
    return bytes([0x55, 0xAA, ((kind & 0x0F) << 4) | ((value >> 8) & 0x0F), value & 0xFF])


def scan_words():
    out = []
    for i in range(501):
        v = 1300 + 0.5 * i + 600 * math.exp(-0.5 * ((i - 30) / 10.0) ** 2)
        out.append(word(0, int(v)))
    out.append(word(1, 0))
    return out


def main():
    master, slave = pty.openpty()
    tty.setraw(slave)
    attrs = termios.tcgetattr(slave)
    attrs[4] = attrs[5] = termios.B115200
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    os.set_blocking(master, False)
    print(os.ttyname(slave), flush=True)

    words = scan_words()
    state = {"sent": 0, "since": None, "until": None}

    def report(*_):
        since = state["since"]
        secs = (time.monotonic() if state["until"] is None else state["until"]) - since if since else 0.0
        print(f"streamed {state['sent']} bytes in {secs:.2f} s", flush=True)
        sys.exit(0)

    signal.signal(signal.SIGTERM, report)
    rx = bytearray()
    # --at-once: stream from the start, answered or not (the reading path alone, while idle)
    streaming = "--at-once" in sys.argv[1:]
    start_at = time.monotonic()
    next_t = start_at
    k = 0
    while True:
        timeout = max(0.0, next_t - time.monotonic()) if streaming else 0.05
        r, _, _ = select.select([master], [], [], timeout)
        if r:
            try:
                rx += os.read(master, 512)
            except OSError:
                pass
        while len(rx) >= 5:
            i = rx.find(b"\x55\xaa")
            if i < 0 or len(rx) - i < 5:
                del rx[: max(0, i if i >= 0 else len(rx) - 1)]
                break
            cmd = rx[i + 2]
            del rx[: i + 5]
            if cmd in (0x0A, 0x06, 0x1A, 0x07):
                os.write(master, b"\xcc")
            if cmd in (0x06, 0x1A) and not streaming:
                streaming = True
                start_at = time.monotonic() + 0.05
                next_t = start_at
            elif cmd == 0x07 and streaming:
                streaming = False
                state["until"] = time.monotonic()
        if not streaming:
            continue
        now = time.monotonic()
        if state["since"] is None and now >= start_at:
            state["since"] = now
        while now >= next_t:
            try:
                os.write(master, words[k])
            except BlockingIOError:
                break
            state["sent"] += 4
            k = (k + 1) % len(words)
            next_t += WORD_S
            # A writer that fell far behind does not burst to catch up.
            if now - next_t > 0.05:
                next_t = now


if __name__ == "__main__":
    main()
