# SPDX-License-Identifier: GPL-2.0-only
"""Many patch runs at once against one patch server and against the
three-replica IceGrid deployment: every run's outcome checked, the time to
serve them all, the slowest run, and what each server answered."""

import random
import shlex
import shutil
import statistics
import subprocess
import time
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from . import data
from .grid import SETUPS, Served, served

# The stock client through the locator; {locator} is empty for the single
# server, which the proxy names directly.
STOCK_CLIENT = "icepatch2client --Ice.Default.Locator={locator} --IcePatch2Client.Proxy={proxy} {dir}"
# Without a summary the stock client asks whether to patch thoroughly; any
# other answer, end of input included, aborts it, so the input stays open.
STOCK_ANSWER = "yes\n"
# The launcher's own patch run without its window (bench/harness/BenchPatchRun.cpp);
# {servers} stands for the launcher's options that name the setup's servers:
# the endpoint of the single server, or the locator and the replica group.
LAUNCHER_CLIENT = "{program} {{dir}} {{servers}}"
BOOKKEEPING = ("IcePatch2.sum", "IcePatch2.log")


def _make_release(path, files, seed):
    """A small release: the news and licence files and `files` files of 1 to 8
    KiB in a few directories of both trees."""
    rng = random.Random(seed)
    tree = path / "server"
    data._release_files(tree)
    for n in range(files):
        top = "Code/Gameclient/win32/GameClient/Data" if n % 2 else "q/PublicRelease"
        target = tree / top / f"dir{n % 4}" / f"file{n:03d}.dat"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(rng.randbytes(rng.randint(1024, 8192)))
    data.calc(tree)


def release(files):
    return data.DataSet(f"load-{files}", dict(files=files, seed=5), _make_release)


def _files(root):
    """Relative path -> content of every file a run must have delivered."""
    found = {}
    for path in sorted(Path(root).rglob("*")):
        relative = path.relative_to(root).as_posix()
        if path.is_file() and relative not in BOOKKEEPING and not relative.endswith(".bz2"):
            found[relative] = path.read_bytes()
    return found


class Outcome:
    def __init__(self, seconds, error=None):
        self.seconds, self.error = seconds, error


def _one_run(args, stdin_text, directory, expected, timeout):
    """Runs the client once into a fresh directory; the run counts only if
    it ends with exit code 0 and the installation equals the release byte for
    byte."""
    directory.mkdir(parents=True)
    errors_path = directory.with_suffix(".err")
    start = time.perf_counter()
    with open(errors_path, "wb") as errors:
        process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=errors)
        try:
            if stdin_text:
                process.stdin.write(stdin_text.encode())
                process.stdin.flush()
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            return Outcome(time.perf_counter() - start, f"did not end in {timeout} s")
        finally:
            process.stdin.close()
    seconds = time.perf_counter() - start
    if process.returncode != 0:
        tail = errors_path.read_text(errors="replace").strip().splitlines()[-3:]
        return Outcome(seconds, f"exit code {process.returncode}: " + " / ".join(tail))
    delivered = _files(directory)
    if delivered != expected:
        missing = sorted(set(expected) - set(delivered))
        wrong = sorted(p for p in expected if p in delivered and delivered[p] != expected[p])
        extra = sorted(set(delivered) - set(expected))
        return Outcome(seconds, f"installation differs: missing {missing[:3]}, wrong {wrong[:3]}, extra {extra[:3]}")
    shutil.rmtree(directory)
    errors_path.unlink()
    return Outcome(seconds)


class Result:
    """The rounds of one setup: each round all runs against fresh servers."""

    def __init__(self, setup, runs, at_once):
        self.setup, self.runs, self.at_once = setup, runs, at_once
        self.walls, self.outcomes = [], []
        self.servers = {}

    def add_round(self, wall, outcomes, counts):
        self.walls.append(wall)
        self.outcomes.append(outcomes)
        for label, count in counts.items():
            total = self.servers.setdefault(label, Served())
            total.connections += count.connections
            total.requests += count.requests
            total.reply_bytes += count.reply_bytes
            total.operations += count.operations
            total.cpu_seconds += count.cpu_seconds

    @property
    def failed(self):
        return [o for outcomes in self.outcomes for o in outcomes if o.error]

    @property
    def wall(self):
        return statistics.median(self.walls)

    @property
    def slowest(self):
        return statistics.median(max(o.seconds for o in outcomes) for outcomes in self.outcomes)

    @property
    def median(self):
        return statistics.median(o.seconds for outcomes in self.outcomes for o in outcomes)


def run_round(result, name, tree, work, command, stdin_text, timeout, log):
    """All runs against fresh servers of one setup, `at_once` of them at any
    time; added to `result`."""
    runs, at_once = result.runs, result.at_once
    setup_work = work / name
    shutil.rmtree(setup_work, ignore_errors=True)
    setup_work.mkdir(parents=True)
    expected = _files(tree)
    server = SETUPS[name](tree, setup_work, log)
    try:
        def one(n):
            args = []
            for part in shlex.split(command):
                if part == "{servers}":
                    args += server.launcher_options
                else:
                    args.append(part.format(locator=server.locator, proxy=server.proxy,
                                            dir=setup_work / "runs" / f"run{n:04d}"))
            return _one_run(args, stdin_text, setup_work / "runs" / f"run{n:04d}", expected, timeout)

        log(f"{server.name}: {runs} runs, {at_once} at once ...")
        began = time.perf_counter()
        with ThreadPoolExecutor(max_workers=at_once) as pool:
            outcomes = list(pool.map(one, range(runs)))
        wall = time.perf_counter() - began
        cpu = server.cpu()
    finally:
        server.stop()
    result.setup = server.name
    counts = {label: served(trace) for label, trace in server.traces().items()}
    for label, seconds in cpu.items():
        counts[label].cpu_seconds = seconds
    result.add_round(wall, outcomes, counts)
    failed = [o for o in outcomes if o.error]
    log(f"  all served in {wall:.1f} s, slowest run {max(o.seconds for o in outcomes):.2f} s, {len(failed)} failed")
    for outcome in failed[:5]:
        log(f"  failed run: {outcome.error}")


def table(results):
    head = ["setup", "runs", "at once", "rounds", "all served (s)", "slowest run (s)", "median run (s)", "failed",
            "requests per server (connections)", "MB sent per round", "server CPU per run (ms)"]
    body = []
    for r in results:
        per_server = " / ".join(f"{s.requests:,} ({s.connections})" for s in r.servers.values())
        rounds = len(r.walls)
        sent = sum(s.reply_bytes for s in r.servers.values()) / 1e6 / rounds
        cpu_ms = sum(s.cpu_seconds for s in r.servers.values()) * 1000 / (r.runs * rounds)
        body.append([r.setup, str(r.runs), str(r.at_once), str(len(r.walls)), f"{r.wall:.1f}", f"{r.slowest:.2f}", f"{r.median:.2f}",
                     str(len(r.failed)), per_server, f"{sent:,.0f}", f"{cpu_ms:.1f}"])
    widths = [max(len(line[i]) for line in [head] + body) for i in range(len(head))]
    out = ["| " + " | ".join(h.ljust(w) for h, w in zip(head, widths)) + " |",
           "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += ["| " + " | ".join(c.ljust(w) for c, w in zip(line, widths)) + " |" for line in body]
    return "\n".join(out)


def operations(results):
    """The requests of one run, by operation."""
    lines = []
    for r in results:
        total = sum((s.operations for s in r.servers.values()), Counter())
        per_run = ", ".join(f"{op} {count / (r.runs * len(r.walls)):.1f}" for op, count in sorted(total.items()))
        lines.append(f"- {r.setup}: per run {per_run}")
    return "\n".join(lines)
