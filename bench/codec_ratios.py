#!/usr/bin/env python3
"""Ratios of codec_bench figures, repetition by repetition.

Reads the JSON that codec_bench writes with --benchmark_out (run with
--benchmark_repetitions and --benchmark_enable_random_interleaving, so that
the N-th repetitions of all benchmarks ran close together) and prints, for
each comparison, the median, lowest and highest of the per-repetition ratios
of CPU times, then each benchmark's own median, lowest and highest.

    bench/codec_ratios.py struct.json
"""
import json
import statistics
import sys

UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# (label, numerator, denominator): above 1 means the numerator is slower.
COMPARISONS = [
    ("decode map / msgpack-c", "BM_DecodeVpnStart", "BM_MsgpackDecodeVpnStart"),
    ("decode map / allocation floor", "BM_DecodeVpnStart",
     "BM_AllocationFloorVpnStart"),
    ("decode strings / msgpack-c", "BM_DecodeShortStrings",
     "BM_MsgpackDecodeShortStrings"),
    ("nlohmann decode map / codec", "BM_NlohmannDecodeVpnStart",
     "BM_DecodeVpnStart"),
    ("nlohmann decode strings / codec", "BM_NlohmannDecodeShortStrings",
     "BM_DecodeShortStrings"),
    ("nlohmann encode map / codec", "BM_NlohmannEncodeVpnStart",
     "BM_EncodeVpnStart"),
    ("nlohmann encode strings / codec", "BM_NlohmannEncodeShortStrings",
     "BM_EncodeShortStrings"),
    ("encode map / msgpack-c", "BM_EncodeVpnStart", "BM_MsgpackEncodeVpnStart"),
    ("encode strings / msgpack-c", "BM_EncodeShortStrings",
     "BM_MsgpackEncodeShortStrings"),
]


def load(path):
    """CPU time in ns of every repetition, by benchmark name and index."""
    with open(path) as file:
        data = json.load(file)
    runs = {}
    for run in data["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        time = run["cpu_time"] * UNITS[run["time_unit"]]
        runs.setdefault(run["run_name"], {})[run["repetition_index"]] = time
    return runs


def main(paths):
    for path in paths:
        runs = load(path)
        print(path)
        for label, numerator, denominator in COMPARISONS:
            if numerator not in runs or denominator not in runs:
                continue
            ratios = sorted(runs[numerator][i] / runs[denominator][i]
                            for i in runs[numerator] if i in runs[denominator])
            print(f"  {label:34} median {statistics.median(ratios):5.2f}"
                  f"  lowest {ratios[0]:5.2f}  highest {ratios[-1]:5.2f}")
        for name in sorted(runs):
            times = sorted(runs[name].values())
            print(f"  {name:34} median {statistics.median(times):12.1f} ns"
                  f"  lowest {times[0]:12.1f}  highest {times[-1]:12.1f}")


if __name__ == "__main__":
    main(sys.argv[1:])
