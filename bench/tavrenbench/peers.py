# SPDX-License-Identifier: GPL-2.0-only
"""The processes a scenario times: patch servers on loopback, the launcher as a
player runs it, the stock patch client, and the harness programs."""

import os
import queue
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# The launcher's status lines that end a run; the benchmark only accepts the
# successful ones.
FINISHED_WELL = re.compile(r"Update finished sucessfully\.|No new updates on server\.")
FINISHED_BADLY = re.compile(r"update failed!|Library update|Please restart")
# Ice's network trace of the server names every chunk it moved.
MOVED = re.compile(r"Network: (?:sent|received) (\d+) of \d+ bytes")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _listening(port):
    wanted = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[1] == wanted and fields[3] == "0A":
                return True
    return False


def endpoint(port):
    return f"tcp -h 127.0.0.1 -p {port}"


class PatchServer:
    """An icepatch2server on a free loopback port. With `count_bytes` it keeps
    Ice's network trace, from which bytes_moved() adds up what went over the
    connection in both directions."""

    def __init__(self, tree, log_dir, count_bytes=False):
        self.port = free_port()
        self.endpoint = endpoint(self.port)
        self._log = Path(log_dir) / f"server-{self.port}.log"
        args = ["icepatch2server", f"--IcePatch2.Endpoints={self.endpoint}"]
        if count_bytes:
            args.append("--Ice.Trace.Network=3")
        args.append(str(tree))
        with open(self._log, "wb") as log:
            self._process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=log)
        # Waiting for the listening socket without connecting to it keeps the
        # server's byte count to the clients' own traffic.
        deadline = time.monotonic() + 10
        while not _listening(self.port):
            if self._process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"icepatch2server did not start; see {self._log}")
            time.sleep(0.02)

    def stop(self):
        self._process.terminate()
        self._process.wait(timeout=30)

    def bytes_moved(self):
        """After stop(): the payload bytes sent and received by the server."""
        return sum(int(m.group(1)) for m in MOVED.finditer(self._log.read_text(errors="replace")))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self._process.poll() is None:
            self.stop()


class LinkRelay:
    """The link relay (tavrenbench/link.py) in a process of its own, in front
    of a loopback port: connections to `endpoint` reach `target_port` over the
    emulated link."""

    def __init__(self, link, target_port, log_dir, port=0):
        Path(log_dir).mkdir(parents=True, exist_ok=True)
        self._log = Path(log_dir) / f"relay-{target_port}.log"
        args = [sys.executable, "-m", "tavrenbench.link", f"--to={target_port}", f"--rtt-ms={link.rtt_ms}",
                f"--mbit={link.mbit}", f"--port={port}"]
        with open(self._log, "wb") as log:
            self._process = subprocess.Popen(args, cwd=Path(__file__).resolve().parents[1], stdout=subprocess.PIPE,
                                             stderr=log)
        ready, _, _ = select.select([self._process.stdout], [], [], 10)
        line = self._process.stdout.readline().decode() if ready else ""
        if not line.startswith("port "):
            self.stop()
            raise RuntimeError(f"the link relay did not start; see {self._log}")
        _, port, priority = line.split()
        self.port = int(port)
        self.endpoint = endpoint(self.port)
        self.realtime = priority == "real-time"

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            self._process.wait(timeout=30)
        self._process.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def write_patch_conf(directory, patch_endpoint, prepatch_endpoint=None):
    prepatch_endpoint = prepatch_endpoint or patch_endpoint
    lines = [f"IcePatch2.Endpoints{n}={patch_endpoint}" for n in ("", "2", "3", "4")]
    lines += [f"IcePatch2.PrepatchEndpoints{n}={prepatch_endpoint}" for n in ("", "2", "3", "4")]
    lines += ["Ice.Override.ConnectTimeout=5000", "Ice.Default.Timeout=20000",
              "Ice.Default.InvocationTimeout=60000"]
    Path(directory, "patch.conf").write_text("\n".join(lines) + "\n")


def gui_environment(work, name):
    """The environment of a windowed program run offscreen with a settings
    store of its own."""
    config = Path(work) / "config" / name
    runtime = Path(work) / "runtime"
    config.mkdir(parents=True, exist_ok=True)
    runtime.mkdir(mode=0o700, parents=True, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=str(config), XDG_RUNTIME_DIR=str(runtime))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def peak_resident_kb(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except OSError:
        pass
    return None


class LauncherRun:
    seconds = None
    peak_kb = None
    lines = ()


def run_launcher(launcher, installation, env, timeout=1800):
    """Starts the launcher in its installation directory, times it from process
    start to its final status line, notes its peak memory, and closes it as the
    close button would."""
    lines = queue.Queue()
    start = time.perf_counter()
    process = subprocess.Popen([str(launcher)], cwd=installation, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def read():
        for raw in process.stderr:
            lines.put((time.perf_counter(), raw.decode(errors="replace").rstrip("\n")))
        lines.put((time.perf_counter(), None))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    run = LauncherRun()
    seen = []
    try:
        while True:
            left = start + timeout - time.perf_counter()
            at, line = lines.get(timeout=max(left, 0.001))
            if line is None:
                raise RuntimeError("the launcher ended before its final line:\n" + "\n".join(seen))
            seen.append(line)
            if FINISHED_BADLY.search(line):
                raise RuntimeError("the launcher's run failed:\n" + "\n".join(seen))
            if FINISHED_WELL.search(line):
                run.seconds = at - start
                break
        run.peak_kb = peak_resident_kb(process.pid)
        run.lines = seen
    except queue.Empty:
        raise RuntimeError("the launcher did not finish in time:\n" + "\n".join(seen))
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        reader.join(timeout=5)
    return run


def run_client(directory, patch_endpoint, thorough=False, timeout=1800):
    """The stock patch client on a directory; returns its wall time and peak
    memory in kB."""
    args = ["icepatch2client", f"--IcePatch2Client.Proxy=IcePatch2/server:{patch_endpoint}"]
    if thorough:
        args.append("-t")
    args.append(str(directory))
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=errors)
        # Without a summary the client asks whether to patch thoroughly. Any
        # other input, end of input included, it takes for a key pressed to
        # abort, so the input stays open and empty until it ends.
        if not thorough and not Path(directory, "IcePatch2.sum").exists():
            process.stdin.write(b"yes\n")
            process.stdin.flush()
        watchdog = threading.Timer(timeout, process.kill)
        watchdog.start()
        # wait4 gives this child's own peak memory.
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        watchdog.cancel()
        process.stdin.close()
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            errors.seek(0)
            raise RuntimeError(f"icepatch2client failed ({process.returncode}): "
                               + errors.read().decode(errors="replace"))
    return seconds, usage.ru_maxrss


def run_program(args, env=None, cwd=None, timeout=600):
    """Runs a program; returns its wall time and the "key value" lines it printed."""
    start = time.perf_counter()
    done = subprocess.run([str(a) for a in args], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f"{args[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    values = {}
    for line in done.stdout.decode().splitlines():
        parts = line.split()
        if len(parts) == 2:
            values[parts[0]] = float(parts[1])
    return seconds, values
