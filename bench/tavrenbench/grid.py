# SPDX-License-Identifier: GPL-2.0-only
"""The patch servers of the load test: the IceGrid deployment of
deploy/icegrid (three replicas behind the registry's locator) or one plain
icepatch2server, both with Ice's network and protocol traces, from which the
connections, requests and reply bytes of each server are counted."""

import os
import re
import subprocess
import tempfile
import time
from collections import Counter
from pathlib import Path

from .peers import _listening, endpoint, free_port

ROOT = Path(__file__).resolve().parents[2]
START_LOCAL = ROOT / "deploy" / "icegrid" / "start-local.sh"
IDENTITY = "IcePatch2/server"


class Served:
    """What one server's trace shows it did, and the processor time it took."""

    def __init__(self):
        self.connections = 0
        self.requests = 0
        self.reply_bytes = 0
        self.operations = Counter()
        self.cpu_seconds = 0.0


def cpu_seconds(pid):
    """User and system time of a running process so far."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()
    except OSError:
        return 0.0
    # utime and stime are the 14th and 15th fields, counted from the pid.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def _blocks(text):
    """The trace's entries: a header line and its indented "key = value"
    lines."""
    header, fields = None, {}
    for line in text.splitlines():
        if line.startswith("   "):
            key, _, value = line.strip().partition(" = ")
            fields[key] = value
            continue
        if header is not None:
            yield header, fields
        header, fields = line, {}
    if header is not None:
        yield header, fields


def served(trace):
    """Counts in a server's trace (Ice.Trace.Network=1, Ice.Trace.Protocol=1)
    the connections accepted on its IcePatch2 adapter, the requests to the
    file server and the bytes of all replies (a few of them the node's
    administrative calls, which are not told apart)."""
    result = Served()
    text = Path(trace).read_text(errors="replace")
    ports = set(re.findall(r"published endpoints for object adapter `IcePatch2':\n\s+tcp .*?-p (\d+)", text))
    for header, fields in _blocks(text):
        if "Network: accepted tcp connection" in header:
            if fields.get("local address", "").rpartition(":")[2] in ports:
                result.connections += 1
        elif "Protocol: received request" in header:
            if fields.get("identity") == IDENTITY:
                result.requests += 1
                result.operations[fields.get("operation", "?")] += 1
        elif "Protocol: sending reply" in header:
            result.reply_bytes += int(fields.get("message size", "0"))
    return result


class Grid:
    """The three-replica deployment, started by deploy/icegrid/start-local.sh
    on a free registry port and stopped again by it."""

    name = "three replicas (IceGrid)"

    def __init__(self, tree, work, log):
        # A node running as root starts its servers as nobody, who must reach
        # the grid's directory: a checkout below a private directory (a home,
        # a mktemp -d) would not do, so the grid lives in a temporary
        # directory open to all (kept after the stop: the traces are read then).
        self._parent = Path(tempfile.mkdtemp(prefix="tavren-bench-grid-"))
        self._parent.chmod(0o755)
        self.dir = self._parent / "deployment"
        port = free_port()
        log(f"starting the grid in {self.dir} ...")
        done = subprocess.run([str(START_LOCAL), "start", "--dir", str(self.dir), "--port", str(port), "--trace",
                               "--detach", str(tree)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=600)
        if done.returncode != 0:
            raise RuntimeError("start-local.sh failed:\n" + done.stdout.decode(errors="replace"))
        self.locator = f"TavrenGrid/Locator:tcp -h 127.0.0.1 -p {port}"
        self.proxy = f"{IDENTITY}@TavrenPatch"
        # The launcher's command-line options that name these servers.
        self.launcher_options = [f"--Ice.Default.Locator={self.locator}", "--IcePatch2.ReplicaGroup=TavrenPatch"]

    def traces(self):
        return {f"TavrenPatch-{n}": self.dir / f"node{n}" / "out" / f"TavrenPatch-{n}.err" for n in (1, 2, 3)}

    def cpu(self):
        """Processor time of each replica of the full patch so far."""
        times = {}
        for pid in subprocess.run(["pgrep", "-x", "icepatch2server"], capture_output=True, text=True).stdout.split():
            try:
                command = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
            except OSError:
                continue
            for n in (1, 2, 3):
                if str(self.dir / f"node{n}" / "patch").encode() in command:
                    times[f"TavrenPatch-{n}"] = cpu_seconds(pid)
        return times

    def stop(self):
        subprocess.run([str(START_LOCAL), "stop", "--dir", str(self.dir)], stdout=subprocess.DEVNULL, timeout=120,
                       check=True)


class SingleServer:
    """One icepatch2server, reached directly by its endpoint, as every player
    reaches the first patch server today."""

    name = "one server"

    def __init__(self, tree, work, log):
        port = free_port()
        self.locator = ""
        self.proxy = f"{IDENTITY}:{endpoint(port)}"
        self.launcher_options = [f"--IcePatch2.Endpoints={endpoint(port)}"]
        self._trace = Path(work) / "single-server.err"
        with open(self._trace, "wb") as out:
            self._process = subprocess.Popen(["icepatch2server", f"--IcePatch2.Endpoints={endpoint(port)}",
                                              "--Ice.Trace.Network=1", "--Ice.Trace.Protocol=1", str(tree)],
                                             stdout=subprocess.DEVNULL, stderr=out)
        deadline = time.monotonic() + 20
        while not _listening(port):
            if self._process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError(f"icepatch2server did not start; see {self._trace}")
            time.sleep(0.02)

    def traces(self):
        return {"icepatch2server": self._trace}

    def cpu(self):
        return {"icepatch2server": cpu_seconds(self._process.pid)}

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()


SETUPS = {"single": SingleServer, "grid": Grid}
