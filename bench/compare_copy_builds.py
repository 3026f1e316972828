#!/usr/bin/env python3
"""Two builds of copy_bench side by side: the job of one build against the job of another, case by
case, in the same run.

    bench/compare_copy_builds.py OLD_COPY_BENCH NEW_COPY_BENCH [--rounds 3] [--dir D] [--cases a,b]

Each round runs every case once with each build, the builds' order alternating between rounds so
that a drift in the machine's load touches both alike; the medians of the job's times are
compared as new / old. Each build must find share_simulator beside it (copy one there for an
older build). A run the bench judged wrong counts as not measured; its lines are shown.
"""
import argparse
import re
import statistics
import subprocess
import sys

# Each case: the bench's arguments and the contenders whose times it compares.
CASES = {
    "flaky": (["--mode", "flaky", "--rounds", "1", "--only", "job, 5 %", "--only", "away", "--only", "gone"],
              ["job, 5 % of calls failing", "job, share away 3 s", "job, share gone for good"]),
    "missing": (["--mode", "missing", "--files", "1000000"], ["job (every row fails)"]),
    "small": (["--mode", "small", "--files", "100000", "--only", "job"], ["job"]),
}

MEDIAN_LINE = re.compile(r"^(\S.*?)\s+([0-9.]+) s\s+[0-9]+ files/s$")


def run(bench, arguments, directory):
    command = [bench] + arguments + (["--dir", directory] if directory else [])
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    times = {}
    for line in done.stdout.splitlines():
        match = MEDIAN_LINE.match(line)
        if match:
            times[match.group(1)] = float(match.group(2))
        if "WRONG" in line or "not measured" in line or line.startswith("  job"):
            print("    " + line.strip())
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dir", default="")
    parser.add_argument("--cases", default=",".join(CASES))
    options = parser.parse_args()
    cases = options.cases.split(",")
    builds = {"old": options.old, "new": options.new}
    times = {}  # (case contender, build) -> seconds of each round
    for round_number in range(1, options.rounds + 1):
        order = ["new", "old"] if round_number % 2 else ["old", "new"]
        for case in cases:
            arguments, contenders = CASES[case]
            for build in order:
                print(f"round {round_number}, {case}, {build}:", flush=True)
                measured = run(builds[build], arguments, options.dir)
                for contender in contenders:
                    if contender in measured:
                        times.setdefault((contender, build), []).append(measured[contender])
    print("medians (rounds measured) and new / old:")
    for case in cases:
        for contender in CASES[case][1]:
            old = times.get((contender, "old"), [])
            new = times.get((contender, "new"), [])
            line = f"  {case}: {contender}: old {statistics.median(old) if old else float('nan'):.3f} s ({len(old)}), "
            line += f"new {statistics.median(new) if new else float('nan'):.3f} s ({len(new)})"
            if old and new:
                line += f", new / old {statistics.median(new) / statistics.median(old):.3f}"
            print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
