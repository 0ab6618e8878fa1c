# SPDX-License-Identifier: GPL-2.0-only
"""Checks of the link relay that calibration cannot see: where it cuts a
stream, and that a message is not held back behind the next one. Run by
bench/run.sh --quick:  python3 -m unittest tavrenbench.test_link"""

import random
import socket
import tempfile
import threading
import time
import unittest

from .calibration import _message
from .link import Link, MessageCutter, realtime
from .peers import LinkRelay


def _boundaries(messages):
    ends, at = set(), 0
    for message in messages:
        at += len(message)
        ends.add(at)
    return ends


class MessageCutterTest(unittest.TestCase):
    MESSAGES = [_message(b""), _message(b"x" * 3), _message(bytes(70_000)), _message(b"y"), _message(b"z" * 200)]

    def test_pieces_never_span_two_messages(self):
        stream = b"".join(self.MESSAGES)
        ends = _boundaries(self.MESSAGES)
        rng = random.Random(5)
        # Reads of one byte, of a header's length, across headers, and at random.
        splits = {"bytes": [1] * len(stream), "headers": [14] * (len(stream) // 14 + 1), "whole": [len(stream)],
                  "random": [rng.randint(1, 30_000) for _ in range(len(stream))]}
        for name, sizes in splits.items():
            with self.subTest(reads=name):
                cutter, pieces, at = MessageCutter(), [], 0
                for size in sizes:
                    if at >= len(stream):
                        break
                    pieces += cutter.cut(stream[at:at + size])
                    at += size
                self.assertEqual(b"".join(pieces), stream)
                position = 0
                for piece in pieces:
                    start, position = position, position + len(piece)
                    crossed = [end for end in ends if start < end < position]
                    self.assertEqual(crossed, [], f"a piece of bytes {start}-{position} spans a message end")

    def test_a_stream_that_is_not_ice_passes_uncut(self):
        for name, stream in {"wrong magic": b"GET / HTTP/1.1\r\n" * 10,
                             "impossible size": b"IceP" + bytes(6) + (3).to_bytes(4, "little") + bytes(100)}.items():
            with self.subTest(stream=name):
                cutter = MessageCutter()
                pieces = cutter.cut(stream[:5]) + cutter.cut(stream[5:])
                self.assertEqual(b"".join(pieces), stream)
                self.assertEqual(len(pieces), 2)


class RelayTest(unittest.TestCase):
    """A relay process in front of a peer of the test's own."""

    # A slow link, so that any part of the big message ahead of the small
    # one's end would hold it back for tens of milliseconds.
    LINK = Link(40, 10)

    def setUp(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(10)
        self.logs = tempfile.TemporaryDirectory()
        self.relay = LinkRelay(self.LINK, self.listener.getsockname()[1], self.logs.name)
        self.addCleanup(self.logs.cleanup)
        self.addCleanup(self.listener.close)
        self.addCleanup(self.relay.stop)

    def test_a_small_message_is_not_held_behind_a_big_one_sent_with_it(self):
        # A relay that holds the small message back does so every time; a
        # scheduler that wakes the reader late does so now and then. The best
        # of three tries tells the two apart.
        small, big = _message(b"s" * 50), _message(bytes(200_000))
        tries = [self._arrivals(small, big) for _ in range(3)]
        arrivals = min(tries, key=lambda got: got["small"])
        # What the server sends first reaches the client two round trips after
        # it began to connect; the big message needs 160 ms of the link on
        # top, and a single read of it (64 KiB and more) over 50 ms.
        first = 2 * self.LINK.rtt
        big_seconds = len(big) / self.LINK.bytes_per_second
        self.assertGreaterEqual(arrivals["small"], first - 0.002)
        self.assertLess(arrivals["small"], first + 0.025)
        self.assertGreaterEqual(arrivals["end"], first + big_seconds)

    def _arrivals(self, small, big):
        """When the small message and the end of the big one reach a client
        of the relay, in seconds from its connecting."""
        arrivals = {}

        def peer():
            conn, _ = self.listener.accept()
            with conn:
                conn.sendall(small + big)
                conn.shutdown(socket.SHUT_WR)
                conn.recv(1)

        thread = threading.Thread(target=peer, daemon=True)
        realtime()
        start = time.monotonic()
        thread.start()
        with socket.create_connection(("127.0.0.1", self.relay.port), timeout=10) as sock:
            got = b""
            while True:
                data = sock.recv(1 << 16)
                if not data:
                    arrivals["end"] = time.monotonic() - start
                    break
                got += data
                if len(got) >= len(small) and "small" not in arrivals:
                    arrivals["small"] = time.monotonic() - start
        thread.join(timeout=10)
        self.assertEqual(got, small + big)
        return arrivals


if __name__ == "__main__":
    unittest.main()
