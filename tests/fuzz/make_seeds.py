#!/usr/bin/env python3
"""Writes the seed corpus of the file-reader fuzz targets (seeds/<target>/).

Run from anywhere: python3 tests/fuzz/make_seeds.py. The seeds are small whole files in
the archive layout plus a few damaged ones, so that the fuzzer starts deep inside the
readers."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def i32(*v):
    return b"".join(struct.pack("<i", x) for x in v)


def f64(*v):
    return b"".join(struct.pack("<d", x) for x in v)


def s(raw):
    if isinstance(raw, str):
        raw = raw.encode("gbk")
    if len(raw) < 255:
        return bytes([len(raw)]) + raw
    return b"\xff" + struct.pack("<H", len(raw)) + raw


def preset(nums, name):
    return i32(*nums) + s(name)


def modepos(last="-11"):
    b = preset([-512, 7, 0, 0, 0, 500, 250, 5], "镉")
    b += preset([-320, 10, 0, 0, 2, 500, 250, 5], "铅")
    b += preset([-96, 7, 0, 0, 0, 500, 250, 5], "钼")
    b += preset([-480, 7, 0, 0, 2, 500, 250, 5], "钨")
    b += preset([-256, 7, 0, 0, 2, 800, 250, 5], "钨钼")
    b += preset([-960, 7, 0, 1, 2, 800, 250, 5], "蒽醌")
    for n in range(7, 11):
        b += preset([-480, 5, 0, 0, 0, 500, 250, 5], "-%02d" % n)
    return b + preset([-480, 5, 0, 0, 0, 500, 250, 5], last)


def header(eval0=1, eval1=0, names=("镉", "铅", "镉")):
    b = i32(1) + s(names[0]) + i32(0) + i32(1) + s(names[1]) + i32(1) + i32(1) + s(names[2]) + i32(0)
    b += i32(0, 1, 0, 1, 1, 3, 3)
    b += i32(120, 200, eval0, 3) + i32(50, 100, eval1, 1)
    return b + i32(1)


def series():
    b = b""
    for i in range(20):
        b += f64(0.5 * i, 0.25 * i)
    return b + s("mg/L") + s("μg/L") + i32(2, 0)


def record(frames=1, element=0, points=2000, window=(120, 200)):
    b = f64(2.5) + s("mg/L") + i32(1) + s("镉") + i32(element, 7, 0) + s("20261215061800") + i32(frames)
    b += i32(-512, 7, 0, 0, 2, 500, 250, 5) + s("镉")
    b += i32(window[0], window[1], 1, 3) + f64(-731.25, 1.0625) + s("μA")
    for e in range(2):
        b += i32(150, 260) + f64(-0.125, 1100.5)
    curve = [1024 + (k * 13) % 900 if k <= 500 else 0 for k in range(points)]
    b += i32(*curve)
    for f in range(frames):
        b += i32(*[v + f for v in curve])
    return b


def work(records):
    b = header() + series() + struct.pack("<H", len(records))
    for n, r in enumerate(records):
        b += (b"\xff\xff\x01\x00\x07\x00CRecord" if n == 0 else b"\x01\x80") + r
    return b


def write(target, name, data):
    d = os.path.join(HERE, "seeds", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def main():
    write("modepos", "builtin", modepos())
    write("modepos", "default", modepos("default"))
    write("modepos", "cut-in-slot-4", modepos()[: 4 * 35 + 12])
    write("modepos", "bad-range", i32(-512, 0) + modepos()[8:])
    write("stand", "series", series())
    write("stand", "empty", f64(*([0.0] * 40)) + s("") + s("") + i32(0, 0))
    write("stand", "bad-position", series()[:-8] + i32(20, 0))
    write("stand", "long-unit", f64(*([1.0] * 40)) + s("u" * 300) + s("") + i32(0, 0))
    defaults = header(1, 1) + i32(0)
    write("defaults", "flags-set", defaults)
    write("defaults", "cut", defaults[:50])
    empty = work([])
    one = work([record(1)])
    two = work([record(0), record(1, 1)])
    for target in ("workfile", "datafile"):
        write(target, "empty", empty)
        write(target, "one-record", one)
        write(target, "two-records", two)
        write(target, "cut-in-series", empty[:200])
        write(target, "frame-count-11", work([record(0)])[: len(empty) + 13 + 47] + i32(11) + b"\0" * 64)
        write(target, "cut-in-second", two[:-3000])
        # Windows of picked peak boxes: ending at the last point, wider than 400 points.
        write(target, "window-to-last-point", work([record(1, window=(300, 201))]))
        write(target, "window-wide", work([record(2, window=(50, 420)), record(0, 1)]))
        write(target, "bad-class", empty[:-2] + b"\x01\x00\xff\xff\x02\x00\x07\x00CRecord")


if __name__ == "__main__":
    main()
