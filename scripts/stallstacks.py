#!/usr/bin/env python3
"""Groups the GUI thread's stalls that VERDANTA_STALL_TRACE wrote.

Usage: stallstacks.py TRACEFILE [--min-ms 100] [--frames 6]

Each sample of a stall is cut to the frames of this program's own code
(the Qt, C and C++ runtime frames are left out); samples with the same first
--frames such frames form one group (a stall counts once per group). Printed per group, longest first: the
count, the longest and total length, the programs and test functions that
met it, and the stack of its longest stall.
"""
import argparse
import collections
import re
import sys

HEAD = re.compile(r"^=== stall (\d+) ms(?: \(still running at exit\))? \| program (\S+) \| pid \d+ \| context (.*?) \| at ")
FRAME = re.compile(r"^  #\d+ (.*) \[([^\]]+)\]$")
# Modules that are not this program's own code.
OUTSIDE = re.compile(r"^(libQt5|libc\.so|libstdc\+\+|libglib|libpthread|ld-linux|libgcc|libboost|libav|libgst)")


def entries(path):
    cur = None
    for line in open(path, errors="replace"):
        line = line.rstrip("\n")
        m = HEAD.match(line)
        if m:
            if cur:
                yield cur
            cur = {"ms": int(m.group(1)), "program": m.group(2), "context": m.group(3),
                   "open": "still running" in line, "samples": []}
            continue
        if cur is None:
            continue
        if line.startswith("--- sample"):
            if "(same stack)" not in line:
                cur["samples"].append([])
            continue
        m = FRAME.match(line)
        if m and cur["samples"]:
            cur["samples"][-1].append((m.group(1), m.group(2)))
    if cur:
        yield cur


def own(frames):
    out = []
    for fn, module in frames:
        if OUTSIDE.match(module):
            continue
        out.append(re.sub(r"\s+\(.*\)$", "", fn))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("trace")
    ap.add_argument("--min-ms", type=int, default=100)
    ap.add_argument("--frames", type=int, default=6)
    args = ap.parse_args()
    groups = collections.OrderedDict()
    for e in entries(args.trace):
        if e["ms"] < args.min_ms:
            continue
        keys = {}
        for frames in e["samples"]:
            key = tuple(own(frames)[: args.frames]) or ("(no frame of our own)",)
            keys.setdefault(key, frames)
        for key, frames in keys.items():
            add(groups, key, e, frames)
    for key, g in sorted(groups.items(), key=lambda kv: -kv[1]["max"]):
        print("=" * 78)
        print("count %d  longest %d ms  total %d ms" % (g["n"], g["max"], g["sum"]))
        print("  seen in: " + ", ".join("%s (%d)" % w for w in g["where"].most_common(6)))
        for fn, module in g["worst"][:40]:
            print("    %s [%s]" % (fn, module))
    return 0


def add(groups, key, e, frames):
    if True:
        g = groups.setdefault(key, {"n": 0, "max": 0, "sum": 0, "where": collections.Counter(), "worst": None})
        g["n"] += 1
        g["sum"] += e["ms"]
        g["where"][e["program"] + ":" + e["context"]] += 1
        if e["ms"] >= g["max"]:
            g["max"] = e["ms"]
            g["worst"] = frames


if __name__ == "__main__":
    sys.exit(main())
