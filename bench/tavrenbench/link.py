# SPDX-License-Identifier: GPL-2.0-only
"""An emulated network link between loopback peers: a relay that listens on a
loopback port, forwards every connection to a target port, and carries what
each side sends over a virtual link of its own with a set round-trip time and
rate. The kernel here has no netem, so the link is made in userspace.

Every read is cut at Ice message boundaries, so that the end of one message
is never held back behind the start of the next, and each piece departs when
the link is free and its bytes have passed at the set rate:

    departure = max(now, link free) + bytes / rate
    arrival   = departure + round trip / 2

Nothing is dropped. At most `queue_limit` bytes wait per direction; when they
are reached the relay stops reading, so the sender's TCP flow control holds
it back as a slow link would.

Run on its own:  python3 -m tavrenbench.link --to PORT --rtt-ms 40 --mbit 100
It prints "port N P": the loopback port it listens on and its scheduling
priority ("real-time" when the system allows it, else "normal"), and relays
until it is ended.
"""

import argparse
import collections
import os
import selectors
import socket
import sys
import time

ICE_MAGIC = b"IceP"
# An Ice message header: magic, protocol and encoding versions, message type,
# compression status, then the message's total size (header included) as a
# little-endian 32-bit integer at bytes 10 to 13.
ICE_HEADER = 14
READ_SIZE = 256 << 10
# The longest wait between looks at the clock while a piece is due. On a
# busy machine a process that sleeps for tens of milliseconds wakes
# milliseconds late, one that naps for a millisecond at a time only a fraction
# of one (measured: 5.8 against 0.2 ms, median, at a load of 13 on 2 cores),
# and every late wake-up would lengthen the round trip.
NAP = 0.001


class Link:
    """A link setting: round-trip time and rate in each direction."""

    def __init__(self, rtt_ms, mbit):
        self.rtt_ms, self.mbit = rtt_ms, mbit

    @property
    def rtt(self):
        return self.rtt_ms / 1000

    @property
    def bytes_per_second(self):
        return self.mbit * 1e6 / 8

    def ideal_seconds(self, payload_bytes):
        """What the link needs at least to carry `payload_bytes` one way, with
        a few round trips for connecting and asking."""
        return payload_bytes / self.bytes_per_second + 4 * self.rtt

    def queue_limit(self):
        """Room for what is on the way (rate x one-way delay) and a queue
        behind it, so that the bound never keeps the link from its rate."""
        return int(self.bytes_per_second * self.rtt / 2) + (1 << 20)

    def __str__(self):
        return f"{self.rtt_ms:g} ms / {self.mbit:g} Mbit/s"


class MessageCutter:
    """Cuts a stream into pieces that never span two Ice messages. A stream
    that stops looking like Ice (wrong magic, impossible size) is passed on
    uncut from there."""

    def __init__(self):
        self._head = b""   # the current message's header, as far as it came
        self._left = None  # bytes of the current message not yet cut, once its header is known
        self._framed = True

    def cut(self, data):
        pieces = []
        at = 0
        while at < len(data):
            if not self._framed:
                pieces.append(data[at:])
                break
            if self._left is None:
                take = min(len(data) - at, ICE_HEADER - len(self._head))
                self._head += data[at:at + take]
                if len(self._head) < ICE_HEADER:
                    # All of it belongs to the message whose header this is.
                    pieces.append(data[at:])
                    break
                size = int.from_bytes(self._head[10:14], "little")
                if self._head[:4] != ICE_MAGIC or size < ICE_HEADER:
                    self._framed = False
                    continue
                # The header bytes of earlier reads have gone out already.
                self._left = size - (ICE_HEADER - take)
            end = at + min(self._left, len(data) - at)
            pieces.append(data[at:end])
            self._left -= end - at
            at = end
            if self._left == 0:
                self._head, self._left = b"", None
        return pieces


class Direction:
    """What one side of a connection sends to the other: read, cut, put on
    the virtual link, and written out at its arrival time."""

    def __init__(self, source, sink, link):
        self.source, self.sink = source, sink
        self._link = link
        self._limit = link.queue_limit()
        self._cutter = MessageCutter()
        self._queue = collections.deque()  # (arrival, bytes, or None for the end of the stream)
        self._queued = 0  # bytes read and not yet written
        self._free = 0.0  # when the link has sent everything put on it so far
        self._out = memoryview(b"")  # arrived bytes the sink has not taken yet
        self._ending = False
        self.read_done = False
        self.done = False

    def wants_read(self):
        return not self.read_done and self._queued < self._limit

    def wants_write(self):
        return len(self._out) > 0

    def next_arrival(self):
        """When the next piece is due, while nothing waits for the sink."""
        if self._queue and not self._out and not self.done:
            return self._queue[0][0]
        return None

    def read(self, now):
        try:
            data = self.source.recv(READ_SIZE)
        except BlockingIOError:
            return
        if not data:
            self.read_done = True
            self._put(None, now)
            return
        for piece in self._cutter.cut(data):
            self._put(piece, now)

    def _put(self, piece, now):
        if piece is not None:
            self._free = max(now, self._free) + len(piece) / self._link.bytes_per_second
            self._queued += len(piece)
        self._queue.append((max(now, self._free) + self._link.rtt / 2, piece))

    def deliver(self, now):
        """Writes what has arrived by `now`, as far as the sink takes it."""
        if not self._out:
            due = []
            while self._queue and self._queue[0][0] <= now and not self._ending:
                _, piece = self._queue.popleft()
                if piece is None:
                    self._ending = True
                else:
                    due.append(piece)
            self._out = memoryview(b"".join(due))
        if self._out:
            try:
                sent = self.sink.send(self._out)
            except BlockingIOError:
                sent = 0
            self._out = self._out[sent:]
            self._queued -= sent
        if self._ending and not self._out and not self.done:
            self.sink.shutdown(socket.SHUT_WR)
            self.done = True


class Connection:
    """One relayed connection: the accepted socket, the one to the target and
    a direction each way.

    The target is connected one and a half round trips after the accept, when
    a server over the link would accept: the handshake's last packet reaches
    it then. What it sends first (Ice's connection validation) therefore
    reaches the client two round trips after it began to connect, as over a
    real link, although the client's own connect returns at once."""

    def __init__(self, accepted, target_port, link, now):
        self.accepted, self.target = accepted, None
        self._target_port = target_port
        self.connect_at = now + 1.5 * link.rtt
        self._link = link
        self.directions = ()

    def connect(self):
        self.target = socket.create_connection(("127.0.0.1", self._target_port), timeout=10)
        for s in (self.accepted, self.target):
            s.setblocking(False)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.directions = (Direction(self.accepted, self.target, self._link),
                           Direction(self.target, self.accepted, self._link))

    def interest(self, sock):
        """The selector events `sock` waits for: reading what it sends,
        writing what is due to it."""
        events = 0
        for direction in self.directions:
            if direction.source is sock and direction.wants_read():
                events |= selectors.EVENT_READ
            if direction.sink is sock and direction.wants_write():
                events |= selectors.EVENT_WRITE
        return events

    def finished(self):
        return bool(self.directions) and all(d.done for d in self.directions)

    def close(self):
        for s in (self.accepted, self.target):
            if s is not None:
                s.close()


class Relay:
    """Relays every connection accepted on `listener` to `target_port` over
    `link`, on one thread: a thread per direction would add a hand-over
    between threads, and its wake-up, to every hop."""

    def __init__(self, listener, target_port, link):
        self._listener, self._target_port, self._link = listener, target_port, link
        # select() waits to the microsecond; epoll and poll round their
        # timeout up to a whole millisecond, which every hop would pay.
        self._selector = selectors.SelectSelector()
        self._selector.register(listener, selectors.EVENT_READ)
        self._connections = []
        self._events = {}  # socket -> events it is registered for

    def run(self):
        while True:
            self._step(time.monotonic())
            self._wait()

    def _step(self, now):
        for connection in list(self._connections):
            try:
                if connection.target is None:
                    if connection.connect_at <= now:
                        connection.connect()
                else:
                    for direction in connection.directions:
                        direction.deliver(now)
                if connection.finished():
                    self._drop(connection)
                else:
                    self._register(connection)
            except OSError:
                # A reset or a broken pipe on either side ends both, as it
                # would end the peers' own connection.
                self._drop(connection)

    def _wait(self):
        moments = []
        for connection in self._connections:
            if connection.target is None:
                moments.append(connection.connect_at)
            moments += [m for m in (d.next_arrival() for d in connection.directions) if m is not None]
        timeout = None
        if moments:
            timeout = min(max(min(moments) - time.monotonic(), 0), NAP)
        for key, _ in self._selector.select(timeout):
            if key.fileobj is self._listener:
                accepted, _ = self._listener.accept()
                self._connections.append(Connection(accepted, self._target_port, self._link, time.monotonic()))
                continue
            connection = key.data
            now = time.monotonic()
            try:
                for direction in connection.directions:
                    if direction.source is key.fileobj and direction.wants_read():
                        direction.read(now)
            except OSError:
                self._drop(connection)

    def _register(self, connection):
        for sock in (connection.accepted, connection.target):
            if sock is None:
                continue
            events = connection.interest(sock)
            current = self._events.get(sock, 0)
            if events == current:
                continue
            if not current:
                self._selector.register(sock, events, connection)
            elif not events:
                self._selector.unregister(sock)
            else:
                self._selector.modify(sock, events, connection)
            self._events[sock] = events

    def _drop(self, connection):
        if connection not in self._connections:
            return
        self._connections.remove(connection)
        for sock in (connection.accepted, connection.target):
            if self._events.pop(sock, 0):
                self._selector.unregister(sock)
        connection.close()


def realtime():
    """Puts the calling thread (and the threads it starts) at the lowest
    real-time priority when the system allows it, so that the machine's other
    work does not hold up the link's deliveries; returns whether it did."""
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
        return True
    except (OSError, AttributeError):
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--to", type=int, required=True, help="loopback port to forward to")
    parser.add_argument("--rtt-ms", type=float, required=True, help="round-trip time the link adds")
    parser.add_argument("--mbit", type=float, required=True, help="rate of each direction in Mbit/s")
    parser.add_argument("--port", type=int, default=0, help="loopback port to listen on (default: a free one)")
    args = parser.parse_args()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(64)
    priority = "real-time" if realtime() else "normal"
    print(f"port {listener.getsockname()[1]} {priority}", flush=True)
    try:
        Relay(listener, args.to, Link(args.rtt_ms, args.mbit)).run()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
