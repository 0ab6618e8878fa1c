# SPDX-License-Identifier: GPL-2.0-only
"""Checks that a link relay delivers what it is set to before a scenario
trusts it: a bulk transfer through it measures the rate, a ping-pong of small
messages the round-trip time. Both travel as Ice-framed messages, so the
relay cuts them as it cuts a patch server's replies."""

import socket
import statistics
import threading
import time

from .link import ICE_MAGIC, realtime

# How far a measure may stray from the setting before the relay is refused.
TOLERANCE = 0.05
PINGS = 21
PING_BODY = 50
BULK_MESSAGE = 64 << 10
BULK = b"B"
PING = b"P"


def _message(body):
    # Protocol 1.0, encoding 1.0, a request, uncompressed; then the total size.
    header = ICE_MAGIC + bytes([1, 0, 1, 0, 0, 0]) + (14 + len(body)).to_bytes(4, "little")
    return header + body


def _receive(sock, count):
    data = bytearray()
    while len(data) < count:
        got = sock.recv(count - len(data))
        if not got:
            raise RuntimeError("calibration: the relay closed the connection early")
        data += got
    return bytes(data)


class _Peer:
    """The far end: for a bulk request it sends `bulk_bytes` in Ice-framed
    messages and closes; for a ping it sends every message back."""

    def __init__(self, bulk_bytes):
        self._bulk_bytes = bulk_bytes
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(4)
        self._listener.settimeout(30)
        self.port = self._listener.getsockname()[1]
        self._thread = None
        self.error = None

    def serve(self, connections):
        self._thread = threading.Thread(target=self._serve, args=(connections,), daemon=True)
        self._thread.start()

    def _serve(self, connections):
        try:
            for _ in range(connections):
                conn, _ = self._listener.accept()
                conn.settimeout(60)
                with conn:
                    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    first = _receive(conn, 15)
                    if first[14:15] == BULK:
                        self._send_bulk(conn)
                    else:
                        conn.sendall(first + _receive(conn, PING_BODY - 1))
                        while True:
                            message = conn.recv(14 + PING_BODY)
                            if not message:
                                break
                            conn.sendall(message)
        except (OSError, RuntimeError) as e:
            self.error = e

    def _send_bulk(self, conn):
        message = _message(bytes(BULK_MESSAGE - 14))
        sent = 0
        while sent < self._bulk_bytes:
            conn.sendall(message)
            sent += len(message)
        conn.shutdown(socket.SHUT_WR)

    def close(self):
        if self._thread:
            self._thread.join(timeout=30)
        self._listener.close()


def _bulk_rate(port):
    """Bytes per second at the receiving end, from the first bytes that came
    to the last, so the link's delay does not count."""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as sock:
        sock.sendall(_message(BULK))
        first_at = last_at = None
        first_bytes = total = 0
        while True:
            got = sock.recv(1 << 20)
            now = time.monotonic()
            if not got:
                break
            if first_at is None:
                first_at, first_bytes = now, len(got)
            last_at = now
            total += len(got)
    if last_at is None or last_at <= first_at:
        raise RuntimeError("calibration: the bulk transfer brought too little to measure")
    return (total - first_bytes) / (last_at - first_at), total


def _round_trip(port):
    """Median time of a small message there and back."""
    ping = _message(PING + bytes(PING_BODY - 1))
    times = []
    with socket.create_connection(("127.0.0.1", port), timeout=60) as sock:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # The first one waits for the connection over the link as well.
        sock.sendall(ping)
        _receive(sock, len(ping))
        for _ in range(PINGS):
            start = time.monotonic()
            sock.sendall(ping)
            if _receive(sock, len(ping)) != ping:
                raise RuntimeError("calibration: a ping came back changed")
            times.append(time.monotonic() - start)
    return statistics.median(times)


def _measure(link, start_relay, seconds):
    bulk_bytes = int(link.bytes_per_second * seconds)
    peer = _Peer(bulk_bytes)
    peer.serve(2)
    try:
        with start_relay(peer.port) as relay:
            rate, moved = _bulk_rate(relay.port)
            rtt = _round_trip(relay.port)
    finally:
        peer.close()
    if peer.error:
        raise RuntimeError(f"calibration: the peer failed: {peer.error}")
    if moved < bulk_bytes:
        raise RuntimeError(f"calibration: {moved} of {bulk_bytes} bytes came through the relay")
    return rate, moved, rtt, relay.realtime


def calibrate(link, start_relay, seconds, log):
    """Runs a relay of `link` (started by `start_relay(target_port)`, a
    context manager with a `port`) in front of a peer of its own, measures
    it, and raises when the rate or the round trip is off by more than
    TOLERANCE. `seconds` sets the bulk transfer's length at the set rate.

    The measuring ends run at the relay's priority, so that what is measured
    is the relay and not how soon a busy machine wakes the benchmark."""
    outcome = {}

    def measure():
        realtime()
        try:
            outcome["values"] = _measure(link, start_relay, seconds)
        except (OSError, RuntimeError) as e:
            outcome["error"] = e

    thread = threading.Thread(target=measure, daemon=True)
    thread.start()
    thread.join(timeout=seconds + 120)
    if thread.is_alive():
        raise RuntimeError("calibration: the measurement did not end in time")
    if "error" in outcome:
        raise RuntimeError(f"calibration of the link {link} failed: {outcome['error']}")
    rate, moved, rtt, relay_realtime = outcome["values"]
    mbit = rate * 8 / 1e6
    rtt_ms = rtt * 1000
    rate_off = mbit / link.mbit - 1
    rtt_off = rtt_ms / link.rtt_ms - 1
    priority = "real-time" if relay_realtime else "normal (no permission for real-time)"
    log(f"  link {link}: measured {mbit:.2f} Mbit/s ({rate_off:+.1%}) over {moved / 1e6:.1f} MB, "
        f"round trip {rtt_ms:.2f} ms ({rtt_off:+.1%}, median of {PINGS}); relay at {priority} priority")
    if abs(rate_off) > TOLERANCE or abs(rtt_off) > TOLERANCE:
        raise RuntimeError(f"the link relay does not reach its setting {link} within {TOLERANCE:.0%} "
                           f"(measured {mbit:.2f} Mbit/s, {rtt_ms:.2f} ms); the link scenarios would "
                           "not be measured on the link they name")
    return mbit, rtt_ms
