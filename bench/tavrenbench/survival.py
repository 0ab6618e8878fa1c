# SPDX-License-Identifier: GPL-2.0-only
"""Downloads that outlive the player, over the emulated link: a launcher
killed in the middle of a large file and started again (`resume`), and a
link that drops every connection and refuses new ones for a while in the
middle of it (`outage`). Each is set side by side with a fresh download of
the same file over the same link."""

import os
import signal
import subprocess
import threading
import time
from pathlib import Path

from . import data
from .link import Link
from .peers import LinkRelay, PatchServer, gui_environment, run_launcher, write_patch_conf
from .results import DifferenceAtMost, RatioAtMost, Row

MB = 1_000_000
LINK = Link(40, 100)
ARCHIVE = Path("q/PublicRelease/pack0.q")
KEPT = Path("q/PublicRelease/.pack0.q.tavren-part")
# How long the outage lasts, and how much later than a fresh run the run
# with it may end.
OUTAGE_S = 8
OUTAGE_ALLOWANCE_S = 10


def dataset(quick):
    """One incompressible file: the compressed stream is as long as the file."""
    return data.DataSet("survival-quick" if quick else "survival", dict(files=1, mib=8 if quick else 96),
                        data._make_big)


def _wait_for_share(installation, size, share, process, what):
    """Until the file's kept part holds `share` of its size (decoded bytes,
    as the player's bar counts them)."""
    deadline = time.monotonic() + 600
    while True:
        try:
            if (installation / KEPT).stat().st_size >= share * size:
                return
        except FileNotFoundError:
            pass
        if process is not None and process.poll() is not None:
            raise RuntimeError(f"{what}: the launcher ended before {share:.0%} of the file")
        if time.monotonic() > deadline:
            raise RuntimeError(f"{what}: {share:.0%} of the file never arrived")
        time.sleep(0.005)


def _fresh(ctx, scenario, tree, name):
    installation = ctx.fresh(scenario, "fresh")
    with PatchServer(tree, ctx.work, count_bytes=True) as server:
        with LinkRelay(LINK, server.port, ctx.work) as relay:
            write_patch_conf(installation, relay.endpoint)
            run = run_launcher(ctx.launcher, installation, gui_environment(ctx.work, name))
    return run.seconds, server.bytes_moved()


def _killed_then_resumed(ctx, tree, size, name):
    installation = ctx.fresh("resume", "resumed")
    with PatchServer(tree, ctx.work) as server:
        with LinkRelay(LINK, server.port, ctx.work) as relay:
            write_patch_conf(installation, relay.endpoint)
            first = subprocess.Popen([str(ctx.launcher)], cwd=installation, env=gui_environment(ctx.work, name),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            try:
                _wait_for_share(installation, size, 0.6, first, "resume")
            finally:
                first.send_signal(signal.SIGKILL)
                first.wait()
    os.sync()
    with PatchServer(tree, ctx.work, count_bytes=True) as server:
        with LinkRelay(LINK, server.port, ctx.work) as relay:
            write_patch_conf(installation, relay.endpoint)
            run = run_launcher(ctx.launcher, installation, gui_environment(ctx.work, name))
    data_same(installation, tree)
    return run.seconds, server.bytes_moved()


def _through_outage(ctx, tree, size, name):
    installation = ctx.fresh("outage", "outage")
    relays = []
    with PatchServer(tree, ctx.work) as server:
        relays.append(LinkRelay(LINK, server.port, ctx.work))
        try:
            write_patch_conf(installation, relays[0].endpoint)

            def cut_and_bring_back():
                _wait_for_share(installation, size, 0.3, None, "outage")
                relays[0].stop()
                time.sleep(OUTAGE_S)
                relays.append(LinkRelay(LINK, server.port, ctx.work, port=relays[0].port))

            cutter = threading.Thread(target=cut_and_bring_back, daemon=True)
            cutter.start()
            run = run_launcher(ctx.launcher, installation, gui_environment(ctx.work, name))
            cutter.join(timeout=OUTAGE_S + 30)
            if len(relays) < 2:
                raise RuntimeError("outage: the link was never cut and brought back")
        finally:
            for relay in relays:
                relay.stop()
    data_same(installation, tree)
    return run.seconds


def data_same(installation, tree):
    if (installation / ARCHIVE).read_bytes() != (tree / ARCHIVE).read_bytes():
        raise RuntimeError(f"{installation}: the file is not the release's")


def resume(ctx):
    tree = dataset(ctx.quick).ensure(ctx.log) / "server"
    size = (tree / ARCHIVE).stat().st_size
    runs = 1 if ctx.quick else max(1, min(ctx.runs, 3))
    fresh_s, fresh_b, resumed_s, resumed_b = [], [], [], []
    for n in range(runs):
        seconds, moved = _fresh(ctx, "resume", tree, f"resume-fresh-{n}")
        fresh_s.append(seconds)
        fresh_b.append(moved)
        seconds, moved = _killed_then_resumed(ctx, tree, size, f"resume-{n}")
        resumed_s.append(seconds)
        resumed_b.append(moved)
        ctx.log(f"  resume over {LINK} run {n + 1}: fresh {fresh_s[-1]:.2f} s {fresh_b[-1]:,} B, "
                f"after a kill at 60 % {resumed_s[-1]:.2f} s {resumed_b[-1]:,} B")
    ctx.fresh("resume")
    what = f"{size >> 20} MiB incompressible file over {LINK}, launcher killed at 60 %, started again"
    return [Row("resume", "second run vs a fresh download", "s", resumed_s, fresh_s, RatioAtMost(0.5), runs,
                note=what),
            Row("resume", "second run's bytes vs the file's", "MB", [b / MB for b in resumed_b],
                [size / MB] * runs, RatioAtMost(0.45), runs)]


def outage(ctx):
    tree = dataset(ctx.quick).ensure(ctx.log) / "server"
    size = (tree / ARCHIVE).stat().st_size
    runs = 1 if ctx.quick else max(1, min(ctx.runs, 3))
    fresh_s, outage_s = [], []
    for n in range(runs):
        fresh_s.append(_fresh(ctx, "outage", tree, f"outage-fresh-{n}")[0])
        outage_s.append(_through_outage(ctx, tree, size, f"outage-{n}"))
        ctx.log(f"  outage over {LINK} run {n + 1}: fresh {fresh_s[-1]:.2f} s, "
                f"with an {OUTAGE_S} s outage at 30 % {outage_s[-1]:.2f} s")
    ctx.fresh("outage")
    what = (f"{size >> 20} MiB incompressible file over {LINK}; every connection dropped and none taken "
            f"for {OUTAGE_S} s at 30 %")
    return [Row("outage", f"run with an {OUTAGE_S} s outage vs a fresh one", "s", outage_s, fresh_s,
                DifferenceAtMost(OUTAGE_ALLOWANCE_S, "s"), runs, note=what)]
