#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-only
"""The IceGrid deployment of the patch servers (deploy/icegrid), started by
its script on loopback and used by the stock icepatch2client through the
registry's locator: each group delivers its tree, a player's launcher
configured with the lines the script printed installs the release, a replica
taken down and brought back as the operator does it, a replica lost in the
middle of a download is replaced by another one, and stopping the grid (the
last one started, without naming it) ends every process it started."""

import os
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
START_LOCAL = ROOT / "deploy" / "icegrid" / "start-local.sh"
BOOKKEEPING = ("IcePatch2.sum", "IcePatch2.log")
# The big file is fetched in 1 KiB requests, a few thousand of them, so that
# a replica can be killed while the download is under way.
BIG = "q/PublicRelease/assets.q"
BIG_SIZE = 4 << 20
# A player's launcher without its window (tests/walkthrough/PlayerLauncher.cpp).
PLAYER = os.environ.get("TAVREN_PLAYER_LAUNCHER", str(ROOT / "build" / "tests" / "tavren_player_launcher"))
LAUNCHER_KEYS = ("Ice.Default.Locator=", "IcePatch2.ReplicaGroup=", "IcePatch2.PrepatchReplicaGroup=")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def files_below(root, skip=()):
    found = {}
    for path in sorted(Path(root).rglob("*")):
        relative = path.relative_to(root).as_posix()
        if path.is_file() and relative not in BOOKKEEPING + skip and not relative.endswith(".bz2"):
            found[relative] = path.read_bytes()
    return found


def grid_processes(directory):
    """Pids of the running processes whose command line names the grid's
    directory."""
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            state = (entry / "stat").read_text().rpartition(")")[2].split()[0]
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if state not in ("Z", "X") and f"{directory}/" in command:
            pids.append(int(entry.name))
    return pids


class StockClient:
    """icepatch2client through the locator into a fresh directory."""

    def __init__(self, config, directory, *options):
        self.directory = Path(directory)
        self.directory.mkdir(parents=True)
        self._errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(["icepatch2client", f"--Ice.Config={config}", *options, str(directory)],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=self._errors)
        # Without a summary it asks whether to patch thoroughly; end of input
        # would be taken for a key pressed to abort, so the input stays open.
        self.process.stdin.write(b"yes\n")
        self.process.stdin.flush()

    def finish(self, timeout=120):
        try:
            self.process.wait(timeout=timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.process.stdin.close()
        self._errors.seek(0)
        errors = self._errors.read().decode(errors="replace")
        self._errors.close()
        return self.process.returncode, errors


class IceGridDeployment(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="tavren-icegrid-test-"))
        # Servers started by a node running as root run as "nobody", who must
        # reach the grid's directory.
        cls.work.chmod(0o755)
        rng = random.Random(21)
        cls.patch_tree = cls.work / "release"
        for n in range(12):
            target = cls.patch_tree / f"Code/dir{n % 3}/file{n}.dat"
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(rng.randbytes(rng.randint(1, 9000)))
        (cls.patch_tree / "tavrennews.rtf").write_bytes(b"{\\rtf1 news}")
        (cls.patch_tree / "empty.txt").write_bytes(b"")
        (cls.patch_tree / BIG).parent.mkdir(parents=True)
        (cls.patch_tree / BIG).write_bytes(rng.randbytes(BIG_SIZE))
        cls.prepatch_tree = cls.work / "prepatch"
        (cls.prepatch_tree / "q/PublicRelease").mkdir(parents=True)
        (cls.prepatch_tree / "q/PublicRelease/assets_1.delta").write_bytes(rng.randbytes(3000))

        cls.grid = cls.work / "grid"
        # Where the script records the last grid it started, for "stop".
        cls.environment = dict(os.environ, XDG_STATE_HOME=str(cls.work / "state"))
        cls.environment.pop("TAVREN_GRID_DIR", None)
        started = subprocess.run([str(START_LOCAL), "start", "--dir", str(cls.grid), "--port", str(free_port()),
                                  "--trace", "--detach", str(cls.patch_tree), str(cls.prepatch_tree)],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240, env=cls.environment)
        if started.returncode != 0:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise RuntimeError("start-local.sh failed:\n" + started.stdout.decode(errors="replace"))
        cls.printed = started.stdout.decode()

    @classmethod
    def tearDownClass(cls):
        subprocess.run([str(START_LOCAL), "stop", "--dir", str(cls.grid)], stdout=subprocess.DEVNULL, timeout=120)
        for pid in grid_processes(cls.grid):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(cls.work, ignore_errors=True)

    def admin(self, command):
        return subprocess.run(["icegridadmin", f"--Ice.Config={self.grid}/admin.conf", "-e", command],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30,
                              check=True).stdout.strip()

    def server_state(self, server):
        return self.admin(f"server state {server}").split()[0]

    def wait_for_state(self, server, state, seconds=20):
        deadline = time.monotonic() + seconds
        while self.server_state(server) != state:
            self.assertLess(time.monotonic(), deadline, f"{server} is not {state} after {seconds} s")
            time.sleep(0.1)

    def requests_per_replica(self):
        counts = {}
        for n in (1, 2, 3):
            trace = self.grid / f"node{n}" / "out" / f"TavrenPatch-{n}.err"
            counts[n] = trace.read_text(errors="replace").count("operation = getLargeFileCompressed")
        return counts

    def test_1_each_group_delivers_its_tree_through_the_locator(self):
        self.assertIn("Ice.Default.Locator=TavrenGrid/Locator:tcp -h 127.0.0.1 -p ", self.printed)
        for proxy, tree in (("IcePatch2/server@TavrenPatch", self.patch_tree),
                            ("IcePatch2/server@TavrenPrepatch", self.prepatch_tree)):
            with self.subTest(proxy=proxy):
                client = StockClient(self.grid / "client.conf", self.work / proxy.rpartition("@")[2],
                                     f"--IcePatch2Client.Proxy={proxy}")
                status, errors = client.finish()
                self.assertEqual(status, 0, errors)
                self.assertEqual(files_below(client.directory), files_below(tree))

    def test_1a_a_launcher_takes_the_printed_configuration_as_printed(self):
        printed = [line for line in self.printed.splitlines() if line.startswith(LAUNCHER_KEYS)]
        self.assertEqual(len(printed), 3, self.printed)
        self.assertEqual((self.grid / "patch.conf").read_text().splitlines(), printed)
        installation = self.work / "player"
        installation.mkdir()
        (installation / "patch.conf").write_text("\n".join(printed) + "\n")
        environment = dict(os.environ, XDG_CONFIG_HOME=str(self.work / "player-settings"))
        environment.pop("TAVREN_PLAYER_PUBLISHER_KEY", None)

        def play():
            run = subprocess.run([PLAYER, str(installation)], env=environment, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=120)
            lines = run.stdout.splitlines()
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            return lines

        play()
        self.assertEqual(files_below(installation, skip=("patch.conf",)), files_below(self.patch_tree))
        # With an asset version installed, the delta phase goes to the prepatch
        # group: the delta there (random bytes) is fetched, the delta tool
        # fails on it, and the full patch brings the archive as it is.
        (installation / "q/PublicRelease/assets.ver").write_text("1\n")
        lines = play()
        self.assertIn("Prepatching assets.q with delta-patch", lines)
        self.assertIn("Applying delta to assets.q failed - doing full patch instead.", lines)
        self.assertEqual((installation / BIG).read_bytes(), (self.patch_tree / BIG).read_bytes())

    def test_1b_a_replica_taken_down_stays_down_until_brought_back(self):
        # Servers are activated always: a stop alone starts the server again.
        server = "TavrenPatch-3"
        self.admin(f"server disable {server}")
        self.admin(f"server stop {server}")
        self.assertEqual(self.server_state(server), "inactive")
        time.sleep(2)
        self.assertEqual(self.server_state(server), "inactive")
        self.assertEqual(self.admin(f"adapter endpoints TavrenPatch").count("<inactive>"), 1)
        self.admin(f"server enable {server}")
        self.wait_for_state(server, "active")

    def test_2_a_replica_lost_during_a_download_is_replaced_by_another(self):
        # Every replica's process ids are known before the download starts: the
        # host must go while the download is under way, and asking the registry
        # then would take longer than a loopback download of the rest.
        node_pids = {int(line.split()[0][4:]): int(line.split()[1])
                     for line in (self.grid / "pids").read_text().splitlines() if line.startswith("node")}
        server_pids = {n: int(self.admin(f"server pid TavrenPatch-{n}")) for n in (1, 2, 3)}
        compressed_size = (self.grid / "node1" / "patch" / (BIG + ".bz2")).stat().st_size
        before = self.requests_per_replica()
        client = StockClient(self.grid / "client.conf", self.work / "failover", "--IcePatch2Client.ChunkSize=1")
        partial = client.directory / (BIG + ".bz2")
        deadline = time.monotonic() + 60
        while not (partial.exists() and partial.stat().st_size > BIG_SIZE // 8):
            self.assertIsNone(client.process.poll(), "the client ended before the big file was under way")
            self.assertLess(time.monotonic(), deadline, "the big file's download did not start")
            time.sleep(0.005)
        serving = [n for n, count in self.requests_per_replica().items() if count > before[n]]
        self.assertEqual(len(serving), 1, "one replica serves one client")
        victim = serving[0]
        # The host goes: its node first, so that nothing starts the server again.
        os.kill(node_pids[victim], signal.SIGKILL)
        os.kill(server_pids[victim], signal.SIGKILL)
        killed_at = partial.stat().st_size
        self.assertLess(killed_at, compressed_size, "the download was over before the replica was killed")

        status, errors = client.finish()
        self.assertEqual(status, 0, errors)
        self.assertEqual(files_below(client.directory), files_below(self.patch_tree))
        after = self.requests_per_replica()
        self.assertTrue(any(after[n] > before[n] for n in (1, 2, 3) if n != victim),
                        f"no other replica served the rest: {before} -> {after}")

    def test_3_stop_ends_every_process_it_started(self):
        # The node killed above left its prepatch server behind.
        self.assertTrue(grid_processes(self.grid))
        # Without --dir: the last grid the script started.
        subprocess.run([str(START_LOCAL), "stop"], stdout=subprocess.DEVNULL, timeout=120, check=True,
                       env=self.environment)
        self.assertEqual(grid_processes(self.grid), [])

    def test_4_help_answers_and_a_wrong_command_line_is_refused(self):
        for asked in (["--help"], ["start", "--help"], ["stop", "-h"]):
            helped = subprocess.run([str(START_LOCAL), *asked], capture_output=True, text=True, timeout=30)
            self.assertEqual(helped.returncode, 0, asked)
            self.assertIn("start-local.sh start [options] PATCH_TREE", helped.stdout)
        for wrong in ([], ["start"], ["restart"], ["start", "--port"]):
            refused = subprocess.run([str(START_LOCAL), *wrong], capture_output=True, text=True, timeout=30)
            self.assertEqual(refused.returncode, 2, wrong)
            self.assertIn("start-local.sh start [options] PATCH_TREE", refused.stderr)

    def test_5_a_directory_it_did_not_make_is_left_alone(self):
        foreign = self.work / "foreign"
        foreign.mkdir()
        (foreign / "keep.txt").write_text("mine")
        refused = subprocess.run([str(START_LOCAL), "start", "--dir", str(foreign), "--port", str(free_port()),
                                  "--detach", str(self.patch_tree)], capture_output=True, text=True, timeout=60)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("was not made by this script", refused.stderr)
        self.assertEqual((foreign / "keep.txt").read_text(), "mine")


if __name__ == "__main__":
    unittest.main(verbosity=2)
