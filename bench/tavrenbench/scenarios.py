# SPDX-License-Identifier: GPL-2.0-only
"""The scenarios. Each runs the launcher (or its code) and the reference in
turn, on the same data, and returns rows of medians."""

import contextlib
import os
import resource
import shutil
import subprocess
import time
from pathlib import Path

from . import data, survival
from .calibration import calibrate
from .link import Link
from .peers import (LinkRelay, PatchServer, free_port, endpoint, gui_environment, run_client, run_launcher,
                    run_program, write_patch_conf)
from .results import AtMost, IdealTimesAtMost, RatioAtLeastInverse, RatioAtMost, Row

MB = 1_000_000
# The emulated links: a player's round trip and rate in each direction.
LINKS = [Link(40, 100), Link(80, 50)]
# The smoke check's link. The relay's own delay (about half a millisecond a
# round trip on a busy machine) weighs twice as much on a shorter one and
# would bring its calibration near the limit.
QUICK_LINKS = [Link(40, 100)]


class Context:
    def __init__(self, build, work, quick, runs, log, delta_mib, delta_blocks):
        self.build, self.work, self.quick, self.runs, self.log = Path(build), Path(work), quick, runs, log
        self.delta_mib, self.delta_blocks = delta_mib, delta_blocks
        self.calibrated = set()

    @property
    def launcher(self):
        return self.build / "Launcher"

    @property
    def signed_launcher(self):
        """The launcher built with the benchmarks' publisher key."""
        return self.build / "bench" / "signed" / "Launcher"

    def program(self, name):
        return self.build / "bench" / name

    def fresh(self, *parts):
        path = self.work.joinpath(*parts)
        shutil.rmtree(path, ignore_errors=True)
        path.mkdir(parents=True)
        return path

    def turns(self, count=None):
        """Run numbers with the order of launcher and reference swapped on every
        other run: (number, launcher first?)."""
        return [(n, n % 2 == 0) for n in range(count or self.runs)]


def _in_turn(first_is_launcher, launcher, reference):
    # Each side starts with nothing of the other's left to write back to the
    # disk, so that neither pays for the other's files.
    for side in (launcher, reference) if first_is_launcher else (reference, launcher):
        os.sync()
        side()


def _fresh_installation(ctx, scenario, who, template=None):
    path = ctx.fresh(scenario, who)
    if template is not None:
        shutil.rmtree(path)
        shutil.copytree(template, path, symlinks=True)
    # Removing the last run's installation and copying the template leave
    # much to write back; the timed run must not pay for it.
    os.sync()
    return path


class _Installs:
    """What the fresh installations of one scenario measured, per side."""

    def __init__(self):
        self.launcher_s, self.client_s, self.launcher_kb, self.client_kb = [], [], [], []
        self.launcher_bytes, self.client_bytes = [], []
        self.last = {}


@contextlib.contextmanager
def _served(ctx, tree, link):
    """A patch server of `tree`, and the endpoint its clients use: the server
    itself, or with a `link` a relay in front of it, whose bytes the server
    counts."""
    with PatchServer(tree, ctx.work, count_bytes=link is not None) as server:
        if link is None:
            yield server, server.endpoint
        else:
            with LinkRelay(link, server.port, ctx.work) as relay:
                yield server, relay.endpoint


def _install_from_scratch(ctx, scenario, tree, runs, link=None):
    """Fresh installations by the launcher and by the client followed by its
    thorough pass, on the same server tree, over `link` if one is given."""
    got = _Installs()
    for n, launcher_first in ctx.turns(runs):
        def launcher():
            installation = _fresh_installation(ctx, scenario, "launcher")
            with _served(ctx, tree, link) as (server, patch_endpoint):
                write_patch_conf(installation, patch_endpoint)
                run = run_launcher(ctx.launcher, installation, gui_environment(ctx.work, f"{scenario}-{n}"))
            if not any("Update finished sucessfully." in line for line in run.lines):
                raise RuntimeError(f"{scenario}: the launcher did not update:\n" + "\n".join(run.lines))
            got.launcher_s.append(run.seconds)
            got.launcher_kb.append(run.peak_kb)
            if link:
                got.launcher_bytes.append(server.bytes_moved())
            got.last["launcher"] = installation

        def reference():
            installation = _fresh_installation(ctx, scenario, "client")
            with _served(ctx, tree, link) as (server, patch_endpoint):
                first, peak1 = run_client(installation, patch_endpoint)
                second, peak2 = run_client(installation, patch_endpoint, thorough=True)
            got.client_s.append(first + second)
            got.client_kb.append(max(peak1, peak2))
            if link:
                got.client_bytes.append(server.bytes_moved())
            got.last["client"] = installation

        _in_turn(launcher_first, launcher, reference)
        over = f" over {link}" if link else ""
        ctx.log(f"  {scenario}{over} run {n + 1}: launcher {got.launcher_s[-1]:.2f} s, "
                f"client + thorough {got.client_s[-1]:.2f} s")
    return got


def big(ctx):
    tree = data.big(ctx.quick).ensure(ctx.log) / "server"
    runs = 1 if ctx.quick else max(1, min(ctx.runs, 3))
    got = _install_from_scratch(ctx, "big", tree, runs)
    ctx.fresh("big")
    return [
        Row("big", "fresh install + verify", "s", got.launcher_s, got.client_s, RatioAtMost(0.5), runs),
        Row("big", "peak memory", "MB", [kb * 1024 / MB for kb in got.launcher_kb],
            [kb * 1024 / MB for kb in got.client_kb], AtMost(64, "MB"), runs),
    ]


def small_and_noop(ctx):
    tree = data.small(ctx.quick).ensure(ctx.log) / "server"
    got = _install_from_scratch(ctx, "small", tree, ctx.runs)
    rows = [Row("small", "fresh install + verify", "s", got.launcher_s, got.client_s, RatioAtMost(0.6), ctx.runs)]
    last = got.last

    # The installations the last run left are up to date: the next start finds
    # nothing to do. A run takes a fraction of a second, and single runs spread
    # by tens of milliseconds, so there are three times as many as elsewhere.
    # The launcher shows its window as well: its reference is the stock
    # client's run plus a bare window of as many controls to its first paint.
    launcher_noop, client_noop, window_noop = [], [], []
    noop_runs = 3 * ctx.runs
    window_directory = ctx.fresh("noop-window")
    with PatchServer(tree, ctx.work) as server:
        write_patch_conf(last["launcher"], server.endpoint)
        for n, launcher_first in ctx.turns(noop_runs):
            def launcher():
                run = run_launcher(ctx.launcher, last["launcher"], gui_environment(ctx.work, f"noop-{n}"))
                if not any("No new updates on server." in line for line in run.lines):
                    raise RuntimeError("noop: the launcher found something to do:\n" + "\n".join(run.lines))
                launcher_noop.append(run.seconds)

            def reference():
                client_noop.append(run_client(last["client"], server.endpoint)[0])
                seconds, _ = run_program([ctx.program("bench_start_minimal")],
                                         env=gui_environment(ctx.work, f"noop-window-{n}"), cwd=window_directory)
                window_noop.append(seconds)

            _in_turn(launcher_first, launcher, reference)
            ctx.log(f"  noop run {n + 1}: launcher {launcher_noop[-1] * 1000:.0f} ms, client "
                    f"{client_noop[-1] * 1000:.0f} ms + bare window {window_noop[-1] * 1000:.0f} ms")
    ctx.fresh("small")
    rows.append(Row("noop", "up-to-date run vs client + bare window", "s", launcher_noop,
                    [c + w for c, w in zip(client_noop, window_noop)], RatioAtMost(0.9), noop_runs))
    rows.append(Row("noop", "up-to-date run vs client alone", "s", launcher_noop, client_noop, _Informative(),
                    noop_runs))
    return rows


def _launcher_install(ctx, scenario, who, launcher, tree, n):
    """A fresh installation by `launcher` from `tree`; its time."""
    installation = _fresh_installation(ctx, scenario, who)
    with PatchServer(tree, ctx.work) as server:
        write_patch_conf(installation, server.endpoint)
        run = run_launcher(launcher, installation, gui_environment(ctx.work, f"{scenario}-{who}-{n}"))
    if not any("Update finished sucessfully." in line for line in run.lines):
        raise RuntimeError(f"{scenario}: the {who} launcher did not update:\n" + "\n".join(run.lines))
    if who == "signed" and not any("is signed by the publisher." in line for line in run.lines):
        raise RuntimeError(f"{scenario}: the signed launcher checked no release:\n" + "\n".join(run.lines))
    return run.seconds


def _signed(ctx, scenario, dataset, what):
    """The launcher built with the publisher's key installing a signed
    release, against the launcher without a key installing the same files
    unsigned: the price of every check of the release."""
    unsigned_tree = dataset.ensure(ctx.log) / "server"
    signed_tree = data.signed(dataset, ctx.log, ctx.build).ensure(ctx.log) / "server"
    runs = 1 if ctx.quick else max(1, min(ctx.runs, 3))
    signed_s, unsigned_s = [], []
    for n, signed_first in ctx.turns(runs):
        _in_turn(signed_first,
                 lambda: signed_s.append(_launcher_install(ctx, scenario, "signed", ctx.signed_launcher,
                                                           signed_tree, n)),
                 lambda: unsigned_s.append(_launcher_install(ctx, scenario, "unsigned", ctx.launcher,
                                                             unsigned_tree, n)))
        ctx.log(f"  {scenario} run {n + 1}: signed {signed_s[-1]:.2f} s, unsigned {unsigned_s[-1]:.2f} s")
    ctx.fresh(scenario)
    return [Row(scenario, "fresh install + verify, signed vs unsigned", "s", signed_s, unsigned_s,
                RatioAtMost(1.05), runs, note=f"{what}; the reference is the launcher without a key")]


def signed_big(ctx):
    return _signed(ctx, "signed-big", data.big(ctx.quick), "the big release signed")


def signed_small(ctx):
    return _signed(ctx, "signed-small", data.small(ctx.quick), "the small release signed")


def _linked_copy(ctx, source, who):
    """A fresh copy of a release folder whose files are hard links to the
    source's: nothing to write back before a run, and the same data in the
    page cache for both sides."""
    target = ctx.fresh("signing", who)
    shutil.rmtree(target)
    shutil.copytree(source, target, copy_function=os.link)
    return target


def signing(ctx):
    """`tavren-publish release` on a folder of incompressible data (it puts the
    delta tool in, hashes and compresses every file on all cores, signs, and
    runs icepatch2calc, which takes the compressed copies as they are), against
    `icepatch2calc` alone compressing and summing the same folder."""
    dataset = data.signing(ctx.quick)
    source = dataset.ensure(ctx.log) / "release"
    publish = str(ctx.build / "tavren-publish")
    keys = ctx.fresh("signing", "keys")
    subprocess.run([publish, "keygen", "--private", str(keys / "publisher.pem"), "--public",
                    str(keys / "publisher.pub")], check=True, stdout=subprocess.DEVNULL)
    runs = 1 if ctx.quick else max(1, min(ctx.runs, 3))
    publish_s, calc_s, publish_cpu, calc_cpu = [], [], [], []

    def timed(command, wall, cpu):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        wall.append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)

    for n, publish_first in ctx.turns(runs):
        def launcher():
            tree = _linked_copy(ctx, source, "publish")
            timed([publish, "release", "--key", str(keys / "publisher.pem"), "--channel", "Public Release",
                   "--number", str(n + 1), str(tree)], publish_s, publish_cpu)

        def reference():
            tree = _linked_copy(ctx, source, "calc")
            timed(["icepatch2calc", str(tree)], calc_s, calc_cpu)

        _in_turn(publish_first, launcher, reference)
        ctx.log(f"  signing run {n + 1}: tavren-publish release {publish_s[-1]:.2f} s, "
                f"icepatch2calc {calc_s[-1]:.2f} s")
    ctx.fresh("signing")
    size = dataset.params
    what = (f"{size['archive_mib']} MiB archive + {size['files']} x {size['file_kib']} KiB, incompressible, "
            f"{os.cpu_count()} cores")
    # The processor time says what the two cores can make of it: on a machine
    # busy with other work the wall time of both sides is that of one core.
    return [Row("signing", "release vs icepatch2calc alone", "s", publish_s, calc_s, RatioAtMost(0.6), runs,
                note=what),
            Row("signing", "processor time, user + system", "s", publish_cpu, calc_cpu, _Informative(), runs)]


def _calibrated(ctx, link):
    """Checks the relay of `link` once per benchmark run before anything is
    measured over it."""
    if str(link) not in ctx.calibrated:
        calibrate(link, lambda port: LinkRelay(link, port, ctx.work), 1 if ctx.quick else 2, ctx.log)
        ctx.calibrated.add(str(link))


def _over_links(ctx, scenario, dataset, factor, what):
    """Fresh installations over each emulated link, judged against the link's
    ideal time: the compressed bytes over its rate plus a few round trips.
    `factor` is the goal's multiple of the ideal, or a function of the link
    giving it."""
    tree = dataset.ensure(ctx.log) / "server"
    compressed = data.compressed_bytes(tree)
    runs = 1 if ctx.quick else max(1, min(ctx.runs, 3))
    rows = []
    for link in QUICK_LINKS if ctx.quick else LINKS:
        _calibrated(ctx, link)
        got = _install_from_scratch(ctx, scenario, tree, runs, link)
        ideal = link.ideal_seconds(compressed)
        rows += [
            Row(scenario, f"{link}: fresh install + verify", "s", got.launcher_s, got.client_s,
                IdealTimesAtMost(factor(link) if callable(factor) else factor), runs, ideal=ideal),
            Row(scenario, f"{link}: bytes over the link", "MB", [b / MB for b in got.launcher_bytes],
                [b / MB for b in got.client_bytes], _Informative(), runs, ideal=compressed / MB),
        ]
    ctx.fresh(scenario)
    rows[0].note = (f"{what}, {compressed / MB:.1f} MB compressed; ideal time = the compressed bytes over the "
                    "link's rate + 4 round trips; bytes counted by the server, both directions")
    return rows


def link_small(ctx):
    what = "100 files of 1-8 KiB" if ctx.quick else "5,000 files of 1-8 KiB"
    def factor(link):
        # The slower link leaves the work per file more time.
        return 1.3 if link.rtt_ms >= 80 else 1.5

    return _over_links(ctx, "link-small", data.link_small(ctx.quick), factor, what)


def link_big(ctx):
    what = "4 MiB in 4 files" if ctx.quick else "256 MiB in 4 files"
    return _over_links(ctx, "link-big", data.link_big(ctx.quick), 1.15, what)


def _prepatch_run(ctx, sets, prepatch_tree, name):
    """The launcher bringing the old installation forward with the delta of
    `prepatch_tree`; returns its time and the bytes both servers sent."""
    installation = _fresh_installation(ctx, "delta", "launcher", sets / "installed")
    with PatchServer(sets / prepatch_tree, ctx.work, count_bytes=True) as prepatch, \
            PatchServer(sets / "release", ctx.work, count_bytes=True) as release:
        write_patch_conf(installation, release.endpoint, prepatch.endpoint)
        run = run_launcher(ctx.launcher, installation, gui_environment(ctx.work, name))
    if not any("Prepatching successfull" in line for line in run.lines):
        raise RuntimeError("delta: the delta was not applied:\n" + "\n".join(run.lines))
    _same_file(installation / "q/PublicRelease/assets.q", sets / "release/q/PublicRelease/assets.q")
    return run.seconds, prepatch.bytes_moved() + release.bytes_moved()


def delta(ctx):
    sets = data.delta(ctx.quick, ctx.delta_mib, ctx.delta_blocks).ensure(ctx.log)
    launcher_s, client_s, launcher_bytes, client_bytes, tool_s, unchecked_s = [], [], [], [], [], []
    for n, launcher_first in ctx.turns():
        def launcher():
            seconds, moved = _prepatch_run(ctx, sets, "prepatch", f"delta-{n}")
            launcher_s.append(seconds)
            launcher_bytes.append(moved)
            tool_s.append(_delta_tool_alone(ctx, sets))
            unchecked_s.append(_prepatch_run(ctx, sets, "prepatch-unchecked", f"delta-unchecked-{n}")[0])

        def reference():
            installation = _fresh_installation(ctx, "delta", "client", sets / "installed")
            with PatchServer(sets / "release", ctx.work, count_bytes=True) as release:
                client_s.append(run_client(installation, release.endpoint)[0])
            client_bytes.append(release.bytes_moved())

        _in_turn(launcher_first, launcher, reference)
        ctx.log(f"  delta run {n + 1}: launcher {launcher_s[-1]:.2f} s {launcher_bytes[-1]:,} B, "
                f"full fetch {client_s[-1]:.2f} s {client_bytes[-1]:,} B, "
                f"delta without checksums {unchecked_s[-1]:.2f} s")
    ctx.fresh("delta")
    size = "16 MiB, 10 blocks" if ctx.quick else f"{ctx.delta_mib} MiB, {ctx.delta_blocks} blocks"
    return [
        Row("delta", f"prepatch run vs full fetch, {size}", "s", launcher_s, client_s, RatioAtLeastInverse(10),
            ctx.runs),
        Row("delta", "bytes over loopback", "kB", [b / 1000 for b in launcher_bytes],
            [b / 1000 for b in client_bytes], RatioAtLeastInverse(500), ctx.runs),
        Row("delta", "the delta tool alone vs full fetch", "s", tool_s, client_s, _Informative(inverse=True),
            ctx.runs),
        Row("delta", "prepatch run, delta made without checksums", "s", unchecked_s, client_s,
            _Informative(inverse=True), ctx.runs),
    ]


def _delta_tool_alone(ctx, sets):
    """The delta tool by itself, started as the launcher starts it, on a fresh
    copy of the old archive: the floor of the launcher's prepatch run."""
    work = _fresh_installation(ctx, "delta", "tool", sets / "installed") / "q" / "PublicRelease"
    delta_file = next(p for p in (sets / "prepatch" / "q" / "PublicRelease").iterdir() if p.suffix == ".delta")
    shutil.copyfile(delta_file, work / delta_file.name)
    os.sync()
    start = time.perf_counter()
    subprocess.run(["xdelta", "patch", "-V", "-m", "64M", delta_file.name, "assets.q", "assets.q.new"], cwd=work,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def _same_file(a, b):
    if subprocess.run(["cmp", "-s", str(a), str(b)]).returncode != 0:
        raise RuntimeError(f"{a} differs from {b}")


def _dead_installation(ctx, name):
    """An installation whose patch servers do not answer, with the release's
    news file: showing the window starts a run that fails at once."""
    directory = ctx.fresh(name)
    write_patch_conf(directory, endpoint(free_port()))
    shutil.copyfile(data.DEMO / "tavrennews.rtf", directory / "tavrennews.rtf")
    return directory


def start(ctx):
    directory = _dead_installation(ctx, "start")
    runs = 3 if ctx.quick else 3 * ctx.runs
    launcher_s, minimal_s, launcher_kb, minimal_kb, news_s, news_kb = [], [], [], [], [], []
    for n, launcher_first in ctx.turns(runs):
        def launcher():
            seconds, values = run_program([ctx.program("bench_start_launcher")],
                                          env=gui_environment(ctx.work, f"start-{n}"), cwd=directory)
            launcher_s.append(seconds)
            launcher_kb.append(values["painted"])
            # The news is laid out after the first frame; how much later it
            # is on screen is shown next to the goal's figures.
            seconds, values = run_program([ctx.program("bench_start_launcher"), "--until-news"],
                                          env=gui_environment(ctx.work, f"start-news-{n}"), cwd=directory)
            news_s.append(seconds)
            news_kb.append(values["painted"])

        def reference():
            seconds, values = run_program([ctx.program("bench_start_minimal")],
                                          env=gui_environment(ctx.work, f"start-{n}"), cwd=directory)
            minimal_s.append(seconds)
            minimal_kb.append(values["painted"])

        _in_turn(launcher_first, launcher, reference)
    return [
        Row("start", "to first painted window", "ms", [s * 1000 for s in launcher_s], [s * 1000 for s in minimal_s],
            RatioAtMost(1.3), runs),
        Row("start", "peak memory", "MB", [kb * 1024 / MB for kb in launcher_kb],
            [kb * 1024 / MB for kb in minimal_kb], RatioAtMost(1.3), runs),
        Row("start", "to the news painted", "ms", [s * 1000 for s in news_s], [s * 1000 for s in minimal_s],
            _Informative(), runs),
        Row("start", "peak memory then", "MB", [kb * 1024 / MB for kb in news_kb],
            [kb * 1024 / MB for kb in minimal_kb], _Informative(), runs),
    ]


def compare(ctx):
    files = data.compare(ctx.quick).ensure(ctx.log)
    first, second = files / "first", files / "second"
    # Both read from the page cache, as the launcher's own files would be.
    for path in (first, second):
        with open(path, "rb") as f:
            while f.read(1 << 24):
                pass
    launcher_ms, cmp_ms = [], []
    for _, launcher_first in ctx.turns():
        def launcher():
            _, values = run_program([ctx.program("bench_compare"), first, second])
            if values.get("same") != 1:
                raise RuntimeError("compare: FileCompare found identical files different")
            launcher_ms.append(values["compare_ms"])

        def reference():
            cmp_ms.append(run_program(["cmp", first, second])[0] * 1000)

        _in_turn(launcher_first, launcher, reference)
    return [Row("compare", "identical files" + (" (8 MiB)" if ctx.quick else " (256 MiB)"), "ms", launcher_ms,
                cmp_ms, RatioAtMost(0.5), ctx.runs, note="FileCompare timed in its process; cmp as a whole process")]


def bridge(ctx):
    directory = _dead_installation(ctx, "bridge")
    calls = 1500 if ctx.quick else 15000
    bridge_us, empty_us, bridge_mean, empty_mean, own_us = [], [], [], [], []
    for n in range(ctx.runs):
        _, values = run_program([ctx.program("bench_bridge"), calls], env=gui_environment(ctx.work, f"bridge-{n}"),
                                cwd=directory)
        bridge_us.append(values["bridge_median_us"])
        empty_us.append(values["empty_median_us"])
        bridge_mean.append(values["bridge_mean_us"])
        empty_mean.append(values["empty_mean_us"])
        own_us.append(values["own_median_us"])
    return [
        Row("bridge", "one hand-over, median", "us", bridge_us, empty_us, RatioAtMost(2), ctx.runs),
        Row("bridge", "one hand-over, mean", "us", bridge_mean, empty_mean, _Informative(), ctx.runs),
        Row("bridge", "vs the launcher's own empty hand-over, median", "us", bridge_us, own_us, _Informative(),
            ctx.runs),
    ]


def rtf(ctx):
    files = data.news(ctx.quick).ensure(ctx.log)
    directory = _dead_installation(ctx, "rtf")
    rtf_ms, html_ms = [], []
    for n in range(ctx.runs):
        _, values = run_program([ctx.program("bench_rtf"), files / "news.rtf", files / "news.html", 5],
                                env=gui_environment(ctx.work, f"rtf-{n}"), cwd=directory)
        rtf_ms.append(values["rtf_median_ms"])
        html_ms.append(values["html_median_ms"])
    size = "100 kB" if ctx.quick else "1 MB"
    return [Row("rtf", f"load {size} news and lay out", "ms", rtf_ms, html_ms, RatioAtMost(1.5), ctx.runs)]


class _Informative:
    def __init__(self, inverse=False):
        self.inverse = inverse

    def met(self, row):
        return None

    def __str__(self):
        return "(shown only)"


ALL = {
    "signing": signing,
    "start": start,
    "bridge": bridge,
    "rtf": rtf,
    "compare": compare,
    "small": small_and_noop,
    "big": big,
    "signed-small": signed_small,
    "signed-big": signed_big,
    "delta": delta,
    "link-small": link_small,
    "link-big": link_big,
    "resume": survival.resume,
    "outage": survival.outage,
}
