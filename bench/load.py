# SPDX-License-Identifier: GPL-2.0-only
"""The load test of the patch servers: many patch runs at once against one
icepatch2server and against the three-replica IceGrid deployment of
deploy/icegrid. Started by bench/load.sh."""

import argparse
import shlex
import shutil
import subprocess
import sys
import time
from pathlib import Path

from bench import machine
from tavrenbench import load
from tavrenbench.grid import SETUPS

ROOT = Path(__file__).resolve().parents[1]


def launcher_program(build, log):
    """bench_patch_run of the build, built first (a release build without the
    tests when the build directory is new)."""
    if not (build / "CMakeCache.txt").exists():
        log(f"configuring {build} ...")
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DTAVREN_BUILD_TESTS=OFF", "-DTAVREN_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    else:
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DTAVREN_BENCH=ON"], check=True,
                       stdout=subprocess.DEVNULL)
    log(f"building bench_patch_run in {build} ...")
    subprocess.run(["cmake", "--build", str(build), "-j2", "--target", "bench_patch_run"], check=True,
                   stdout=subprocess.DEVNULL)
    return build / "bench" / "bench_patch_run"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=200, help="runs against each setup (default 200)")
    parser.add_argument("--at-once", type=int, default=50, help="runs under way at any time (default 50)")
    parser.add_argument("--files", type=int, default=20, help="files of 1 to 8 KiB in the release (default 20)")
    parser.add_argument("--client", default=load.STOCK_CLIENT,
                        help="the patch client's command; {dir} is the run's installation, {proxy} the file "
                             "server's proxy, {locator} the locator (empty for the single server), {servers} "
                             "the launcher's options that name the servers. \"launcher\" is the launcher's own "
                             "patch run without its window (bench_patch_run of --build). "
                             f"Default: {load.STOCK_CLIENT}")
    parser.add_argument("--build", default=str(ROOT / "build-bench"),
                        help="the build whose bench_patch_run --client launcher runs, relative to the "
                             "repository; it is configured and built there when missing (default build-bench, a "
                             "release build)")
    parser.add_argument("--stdin", default=load.STOCK_ANSWER,
                        help="what the client is given on its input, which stays open until it ends "
                             "(default: the stock client's answer to its question, yes)")
    parser.add_argument("--rounds", type=int, default=1,
                        help="rounds, each setup in turn against fresh servers; medians over the rounds (default 1)")
    parser.add_argument("--timeout", type=int, default=300, help="bound of one run in seconds (default 300)")
    parser.add_argument("setups", nargs="*", metavar="setup", default=["single", "grid"],
                        help="single, grid (default both)")
    args = parser.parse_args()
    unknown = set(args.setups) - set(SETUPS)
    if unknown or args.runs < 1 or args.at_once < 1 or args.files < 0 or args.rounds < 1:
        parser.error("unknown setup: " + ", ".join(sorted(unknown)) if unknown else "counts must be positive")

    def log(text):
        print(text, file=sys.stderr, flush=True)

    if args.client == "launcher":
        # load.sh runs in bench/: a relative build directory is the repository's.
        build = Path(args.build) if Path(args.build).is_absolute() else ROOT / args.build
        args.client = load.LAUNCHER_CLIENT.format(program=shlex.quote(str(launcher_program(build, log))))
        if args.stdin == load.STOCK_ANSWER:
            args.stdin = ""

    work = ROOT / "bench" / "work" / "load"
    log(f"Machine: {machine()}")
    tree = load.release(args.files).ensure(log) / "server"
    results = {setup: load.Result(setup, args.runs, args.at_once) for setup in args.setups}
    began = time.monotonic()
    try:
        for number in range(args.rounds):
            for setup, result in results.items():
                log(f"round {number + 1}:")
                load.run_round(result, setup, tree, work, args.client, args.stdin, args.timeout, log)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"Machine: {machine()}")
    print(f"Client: {args.client}")
    print(f"Release: {args.files} files of 1 to 8 KiB and the news and licence files; {args.runs} fresh "
          f"installations per setup and round, {args.at_once} at once. Total {time.monotonic() - began:.0f} s.")
    print()
    print(load.table(results.values()))
    print()
    print(load.operations(results.values()))
    failed = sum(len(r.failed) for r in results.values())
    if failed:
        print(f"\n{failed} runs failed", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
