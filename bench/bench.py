# SPDX-License-Identifier: GPL-2.0-only
"""Runs the launcher's benchmarks and prints medians and ratios against their
references. Started by bench/run.sh, which builds the programs first."""

import argparse
import os
import platform
import shutil
import subprocess
import sys
import time
from pathlib import Path

from tavrenbench import data, scenarios
from tavrenbench.results import table

ROOT = Path(__file__).resolve().parents[1]
ORDER = ["start", "bridge", "rtf", "compare", "small", "big", "signed-small", "signed-big", "delta", "link-small",
         "link-big", "resume", "outage", "signing"]


def machine():
    cpu = "unknown processor"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    load = " ".join(f"{v:.2f}" for v in os.getloadavg())
    return (f"{os.cpu_count()} x {cpu}, {memory:.0f} GiB RAM, {platform.system()} {platform.release()}, "
            f"load average at start {load}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="build directory with Launcher and bench/ programs")
    parser.add_argument("--quick", action="store_true", help="small sizes, one run each: a smoke check")
    parser.add_argument("--runs", type=int, help="runs of each side (default 5; big, signing and the link scenarios at most 3)")
    parser.add_argument("--delta-mib", type=int, default=512, help="size of the delta scenario's archive")
    parser.add_argument("--delta-blocks", type=int, default=100, help="changed 4 KiB blocks in the archive")
    parser.add_argument("--clean", action="store_true", help="remove the generated data afterwards")
    parser.add_argument("scenarios", nargs="*", metavar="scenario",
                        help="any of " + ", ".join(ORDER) + " (noop runs with small); default all")
    args = parser.parse_args()

    chosen = {"small" if s == "noop" else s for s in args.scenarios} or set(ORDER)
    unknown = chosen - set(ORDER)
    if unknown:
        parser.error("unknown scenario: " + ", ".join(sorted(unknown)))
    runs = args.runs or (1 if args.quick else 5)

    def log(text):
        print(text, file=sys.stderr, flush=True)

    work = ROOT / "bench" / "work"
    ctx = scenarios.Context(args.build, work, args.quick, runs, log, args.delta_mib, args.delta_blocks)
    # Described once: the load average it names is the one at the start.
    described = machine()
    log(f"Machine: {described}")
    rows = []
    began = time.monotonic()
    try:
        for name in ORDER:
            if name in chosen:
                log(f"== {name}")
                rows += scenarios.ALL[name](ctx)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if args.clean:
            shutil.rmtree(data.DATA, ignore_errors=True)

    print(f"Machine: {described}")
    print(f"Runs: {runs} per side (big, signing and link at most 3, start and noop three times as many), alternating; "
          f"medians. Total {time.monotonic() - began:.0f} s.")
    if args.quick:
        print("Quick sizes: a smoke check of the script, the goals are not judged.")
    print()
    print(table(rows, judged=not args.quick))


if __name__ == "__main__":
    main()
