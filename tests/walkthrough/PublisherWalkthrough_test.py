#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-only
"""The publisher's walk-through, docs/publisher-walkthrough.md, followed as
written: every sh block of it runs, in order, in a home directory of its own,
with tavren-publish on the search path. Between the blocks a player's
launcher built with the walk-through's key (tavren_player_launcher) installs
the first release and then applies the second one's delta, in a mount
namespace where the system's xdelta and its libraries are hidden, as on a
machine without Debian's xdelta package. The servers the walk-through starts
listen on 127.0.0.1 in a network namespace of the test's own, so that its
fixed ports meet nothing else on the machine.

Needs root for the two namespaces; skips with the reason otherwise."""

import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DOC = ROOT / "docs" / "publisher-walkthrough.md"
PUBLISH = os.environ.get("TAVREN_PUBLISH_PROGRAM", str(ROOT / "build" / "tavren-publish"))
PLAYER = os.environ.get("TAVREN_PLAYER_LAUNCHER", str(ROOT / "build" / "tests" / "tavren_player_launcher"))
IN_NAMESPACE = "TAVREN_WALKTHROUGH_NETWORK_NAMESPACE"
# The sections of the walk-through with the number of sh blocks in each: the
# test does the player's part between them, so a change of the walk-through's
# shape must be looked at here too.
SHAPE = [("1. The first key", 1), ("2. The first release", 1), ("3. Serving it", 1),
         ("4. A release with a delta", 1), ("5. Serving both", 2), ("6. What to back up", 1)]
ARCHIVE = "q/PublicRelease/assets.q"
SUCCESS = "Update finished sucessfully."


def blocks(text):
    """(section, language, body) of every fenced block, in order."""
    found, section, fence = [], None, None
    for line in text.splitlines(keepends=True):
        if fence is None:
            heading = re.match(r"## (.*)", line)
            if heading:
                section = heading.group(1).strip()
            opening = re.match(r"```(\w*)\s*$", line)
            if opening:
                fence = (opening.group(1), [])
        elif line.strip() == "```":
            found.append((section, fence[0], "".join(fence[1])))
            fence = None
        else:
            fence[1].append(line)
    return found


def why_namespaces_cannot_be_made():
    if os.geteuid() != 0:
        return "hiding the system's xdelta and a network namespace of the test's own need root"
    for probe in (["unshare", "-m", "true"], ["unshare", "-n", "true"]):
        if subprocess.run(probe, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            return f"{' '.join(probe)} is not allowed here"
    return None


def system_xdelta_files():
    """The system's xdelta and the libraries of its package, as files a
    mount can be put over."""
    program = shutil.which("xdelta")
    files = [os.path.realpath(program)]
    listed = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    for line in listed.splitlines():
        words = line.split()
        if len(words) >= 3 and words[1] == "=>" and words[0].startswith(("libxdelta", "libedsio")):
            files.append(os.path.realpath(words[2]))
    return files


def without_system_xdelta(command):
    """The command in a mount namespace where the system's xdelta and its
    libraries are empty."""
    mounts = "".join(f"mount --bind /dev/null '{path}'\n" for path in system_xdelta_files())
    return ["unshare", "-m", "sh", "-ec", mounts + 'exec "$@"', "sh", *command]


def wait_for_port(port, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.1)
    raise AssertionError(f"nothing listens on 127.0.0.1:{port} after {seconds} s")


def running(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()[0]
    except OSError:
        return False
    return state not in ("Z", "X")


class PublisherWalkthrough(unittest.TestCase):
    def setUp(self):
        reason = why_namespaces_cannot_be_made()
        if reason:
            self.skipTest(reason)
        self.home = Path(tempfile.mkdtemp(prefix="tavren-walkthrough-"))
        tools = self.home / "tools"
        tools.mkdir()
        (tools / "tavren-publish").symlink_to(PUBLISH)
        self.environment = dict(os.environ, HOME=str(self.home), PATH=f"{tools}:{os.environ['PATH']}")
        self.environment.pop("TAVREN_GRID_DIR", None)
        self.game = self.home / "tavren-game"
        self.installation = self.home / "Games" / "Tavren"
        self.random = random.Random(28)

    def tearDown(self):
        # The servers the walk-through started and did not stop, by the pids
        # it recorded.
        for record in self.home.glob("tavren/*.pid"):
            pid = int(record.read_text().split()[0])
            if running(pid) and Path(f"/proc/{pid}/cmdline").read_bytes().startswith(b"icepatch2server"):
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.home, ignore_errors=True)

    def build_game(self, version, archive):
        """The game as its build leaves it, in ~/tavren-game."""
        shutil.rmtree(self.game, ignore_errors=True)
        client = self.game / "Code/Gameclient/win32/GameClient/Binary/GameClient.exe"
        client.parent.mkdir(parents=True)
        client.write_bytes(b"#!/bin/sh\necho started >> \"$0.ran\"\n")
        client.chmod(0o755)
        (self.game / "tavrennews.rtf").write_bytes(b"{\\rtf1 News of version %d}" % version)
        (self.game / "License.rtf").write_bytes(b"{\\rtf1 Licence}")
        (self.game / ARCHIVE).parent.mkdir(parents=True)
        (self.game / ARCHIVE).write_bytes(archive)
        (self.game / "q/PublicRelease/assets.ver").write_text(f"{version}\n")

    def run_block(self, section, body):
        done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", body], cwd=self.home, env=self.environment,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
        self.assertEqual(done.returncode, 0, f"{section}:\n{body}\nout: {done.stdout}\nerr: {done.stderr}")
        return done.stdout

    def play(self):
        """One run of the player's launcher with the system's xdelta hidden;
        its status lines."""
        environment = dict(os.environ, TAVREN_PLAYER_PUBLISHER_KEY=str(self.home / "tavren/publisher.pub"),
                           XDG_CONFIG_HOME=str(self.home / "player-settings"), QT_QPA_PLATFORM="offscreen")
        done = subprocess.run(without_system_xdelta([PLAYER, str(self.installation)]), env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
        lines = done.stdout.splitlines()
        self.assertEqual(done.returncode, 0, "\n".join(lines) + "\n" + done.stderr)
        self.assertEqual(lines[-1], SUCCESS)
        self.assertTrue(any("is signed by the publisher" in line for line in lines), "\n".join(lines))
        return lines

    def test_every_command_as_written(self):
        found = blocks(DOC.read_text())
        shell = [(section, body) for section, language, body in found if language == "sh"]
        shape = [(section, sum(1 for s, _ in shell if s == section)) for section, _ in SHAPE]
        self.assertEqual(shape, SHAPE)
        self.assertEqual(len(shell), sum(count for _, count in SHAPE), "sh blocks outside the known sections")
        patch_conf = [body for _, language, body in found if language == "properties"]
        self.assertEqual(len(patch_conf), 1, "the player's patch.conf")

        hidden = subprocess.run(without_system_xdelta(["xdelta", "patch"]), capture_output=True)
        self.assertNotEqual(hidden.returncode, 0, "the system's xdelta still runs where it is hidden")

        first_archive = self.random.randbytes(3 << 20)
        second_archive = bytearray(first_archive)
        for offset in (4096, 1 << 20, 3 << 19):
            second_archive[offset:offset + 64] = self.random.randbytes(64)
        self.build_game(1, first_archive)
        run_in_section = {}
        for section, body in shell:
            run_in_section[section] = run_in_section.get(section, 0) + 1
            if section == "4. A release with a delta":
                self.build_game(2, bytes(second_archive))
            output = self.run_block(section, body)
            if section == "1. The first key":
                self.assertIn("TAVREN_PUBLISHER_KEY", output)
                self.assertIn("publisher.pem.releases", output)
            elif section == "3. Serving it":
                wait_for_port(3724)
                self.installation.mkdir(parents=True)
                (self.installation / "patch.conf").write_text(patch_conf[0])
                lines = self.play()
                self.assertFalse(any("Prepatch" in line for line in lines), "\n".join(lines))
                self.assertTrue(os.access(self.installation / "xdelta", os.X_OK))
            elif section == "5. Serving both" and run_in_section[section] == 1:
                wait_for_port(3724)
                wait_for_port(6112)
                lines = self.play()
                self.assertIn("Prepatching successfull", lines)
                self.assertFalse(any("failed" in line for line in lines), "\n".join(lines))
                self.assertEqual((self.installation / ARCHIVE).read_bytes(), bytes(second_archive))

        with tarfile.open(self.home / "tavren-keys.tar.gz") as backup:
            self.assertEqual(sorted(backup.getnames()),
                             ["publisher.pem", "publisher.pem.releases", "publisher.pub"])
        for record in self.home.glob("tavren/*.pid"):
            pid = int(record.read_text().split()[0])
            deadline = time.monotonic() + 10
            while running(pid) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertFalse(running(pid), f"the server of {record.name} was not stopped")


def main():
    # The walk-through's servers listen on fixed ports of 127.0.0.1: in a
    # network namespace of the test's own, nothing else on the machine is in
    # their way.
    if os.environ.get(IN_NAMESPACE) is None and why_namespaces_cannot_be_made() is None:
        os.environ[IN_NAMESPACE] = "1"
        os.execvp("unshare", ["unshare", "-n", "sh", "-ec", 'ip link set lo up\nexec "$@"', "sh",
                              sys.executable, *sys.argv])
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
